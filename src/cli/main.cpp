#include "exit_status.h"
#include "listing.h"
#include "run.h"
#include "usage.h"

// --help, -h, /?, --version, --list and -l as the first argument answer and
// exit; every other argument is ignored.
int main(int argc, char** argv)
{
    int status = zema::exit_done;
    switch (zema::front_door(argc, argv)) {
    case zema::FrontDoor::help:
        zema::print_help();
        break;
    case zema::FrontDoor::version:
        zema::print_version();
        break;
    case zema::FrontDoor::list:
        status = zema::run_listing();
        break;
    case zema::FrontDoor::extract:
        status = zema::run_extraction();
        break;
    }
    return zema::with_output_checked(status);
}
