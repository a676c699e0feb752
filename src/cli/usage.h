#pragma once

// The program's own texts: --help, --version and the usage error line, in
// English.

#include <string>

namespace zema {

// To standard output.
void print_help();
void print_version();

// One line to standard error: what was wrong, and where the options are.
void print_usage_error(const std::string& error);

} // namespace zema
