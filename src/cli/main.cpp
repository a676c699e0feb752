#include "listing.h"
#include "outcome.h"
#include "run.h"
#include "usage.h"

#include <new>
#include <system_error>

// --help, -h, /?, --version, --list and -l as the first argument answer and
// exit; every other argument is ignored.
int main(int argc, char** argv)
{
    zema::Outcome outcome = zema::Outcome::done;
    // Memory that runs out in a string or a name ends the run as memory for
    // an entry's data does; descriptors that run out in the converter's
    // loading, as a file that cannot be created. Unwinding removes the file
    // being written.
    try {
        switch (zema::front_door(argc, argv)) {
        case zema::FrontDoor::help:
            zema::print_help();
            break;
        case zema::FrontDoor::version:
            zema::print_version();
            break;
        case zema::FrontDoor::list:
            outcome = zema::run_listing();
            break;
        case zema::FrontDoor::extract:
            outcome = zema::run_extraction();
            break;
        }
    } catch (const std::bad_alloc&) {
        outcome = zema::Outcome::no_memory_for_entry;
    } catch (const std::system_error&) {
        outcome = zema::Outcome::cannot_create;
    }
    return zema::exit_status(outcome);
}
