#pragma once

// The program's front door: --help, -h, /?, --version, --list and -l.

namespace zema {

enum class FrontDoor { extract, list, help, version };

// What the first argument asks for; any other argument, or none, leaves the
// extraction run to go ahead.
FrontDoor front_door(int argc, const char* const* argv);

// Prints the usage or the version to standard output.
void print_help();
void print_version();

} // namespace zema
