#include "extractor/exit_status.h"
#include "extractor/run.h"
#include "extractor/usage.h"

// --help, -h, /? and --version as the first argument answer and exit; every
// other argument is ignored, so that a caller passing a file name (ZEMA_F
// dropped onto the program) still gets the extraction run.
int main(int argc, char** argv)
{
    switch (zema::front_door(argc, argv)) {
    case zema::FrontDoor::help:
        zema::print_help();
        return zema::exit_done;
    case zema::FrontDoor::version:
        zema::print_version();
        return zema::exit_done;
    case zema::FrontDoor::extract:
        break;
    }
    return zema::run_extraction();
}
