#include "usage.h"

#include <cstdio>
#include <cstring>

#ifndef ZEMA_VERSION
#error "ZEMA_VERSION must be defined by the build (the CMake project version)"
#endif

namespace zema {

FrontDoor front_door(int argc, const char* const* argv)
{
    if (argc < 2) {
        return FrontDoor::extract;
    }
    const char* argument = argv[1];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
        std::strcmp(argument, "/?") == 0) {
        return FrontDoor::help;
    }
    if (std::strcmp(argument, "--version") == 0) {
        return FrontDoor::version;
    }
    if (std::strcmp(argument, "--list") == 0 || std::strcmp(argument, "-l") == 0) {
        return FrontDoor::list;
    }
    return FrontDoor::extract;
}

void print_help()
{
    std::fputs("Usage: zema-extract [--help | -h | /? | --version | --list | -l]\n"
               "\n"
               "Extracts the .M86 and .M26 entries of the archive ZEMA_F.\n"
               "Run it with no arguments in the folder that holds ZEMA_F: it looks for\n"
               "ZEMA_F in the current folder only, writes every entry whose name contains\n"
               ".M86 or .M26 to a file of that name in the same folder, prints\n"
               "\"extract : NAME\" for each and \"done.\" at the end. Arguments other than\n"
               "these options are ignored.\n"
               "\n"
               "Exit status: 0 when every entry was handled; 1 to 4 tell what failed.\n"
               "\n"
               "Options:\n"
               "  --help, -h, /?  print this help and exit\n"
               "  --version       print the version and exit\n"
               "  --list, -l      list ZEMA_F's entries and what the run would do with\n"
               "                  each, writing no file\n"
               "\n"
               "Every message and exit status is explained in the manual:\n"
               "  man zema-extract           where the .deb is installed\n"
               "  zema-extract.txt           beside the program, from the zip\n"
               "  man -l man/zema-extract.1  in the source tree\n",
               stdout);
}

void print_version()
{
    std::fputs("zema-extract " ZEMA_VERSION "\n", stdout);
}

} // namespace zema
