#include "listing.h"
#include "outcome.h"
#include "run.h"
#include "usage.h"

// --help, -h, /?, --version, --list and -l as the first argument answer and
// exit; every other argument is ignored.
int main(int argc, char** argv)
{
    zema::Outcome outcome = zema::Outcome::done;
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
    return zema::exit_status(outcome);
}
