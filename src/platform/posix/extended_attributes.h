#pragma once

// The extended attributes of a replaced file, its POSIX access lists among
// them, given to its replacement. extended_attributes.cpp copies them with
// libattr; no_extended_attributes.cpp, built where libattr is not, copies
// none. CMake picks one.

#include <system_error>

namespace zema {

// Copies what the system lets this process read of the old file and set on
// the new one: every attribute but those /etc/xattr.conf says to skip
// (kernel-only ones such as security.evm). An attribute that this process
// may not read or set (trusted.* and security.* for another user than
// root, say) is left out. Gives the first other error that stops the copy;
// throws std::bad_alloc when memory runs out.
std::error_code copy_extended_attributes(const char* from, const char* to);

} // namespace zema
