#pragma once

// The extended attributes of a replaced file, its POSIX access list among
// them, given to its replacement.

#include <system_error>

namespace zema {

// Makes the open file's extended attributes those of the file at from, as
// far as the system lets this process: every one but security.capability
// and those /etc/xattr.conf says to skip (the ones the kernel keeps, such as
// security.evm). An attribute that the new file got from its folder (a
// default access list) and the old file lacks is removed. One that this
// process may not read, set or remove (trusted.* and security.* for another
// user than root, say) is left as it is. Gives the first other error that
// stops the copy; throws std::bad_alloc when memory runs out.
std::error_code copy_extended_attributes(const char* from, int to);

} // namespace zema
