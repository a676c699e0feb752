#pragma once

// The program's own texts: --help, --version and the usage error line, in
// English.

#include <string>

namespace zema {

// To standard output.
void print_help();
void print_version();

// One line to standard error: what was wrong, and where the options are.
// On Windows it goes to a console in its own characters, and is otherwise
// encoded as the run's output is; on POSIX it is the arguments' bytes.
void print_usage_error(const std::string& error);

} // namespace zema
