#include "extended_attributes.h"

namespace zema {

// Built without libattr: the replacement keeps the mode, owner and group
// alone.
std::error_code copy_extended_attributes(const char*, const char*)
{
    return {};
}

} // namespace zema
