#pragma once

// What the POSIX files of the platform share: the system's error.

#include <cerrno>
#include <system_error>

namespace zema {

// The error that the last failed call left in errno.
inline std::error_code last_error()
{
    return {errno, std::generic_category()};
}

} // namespace zema
