#pragma once

#include <string_view>

namespace zema {

// True when the name holds ".M86" or ".M26" anywhere, byte for byte and
// case-sensitive: the archive's bytes, before any decoding.
bool is_selected(std::string_view name);

} // namespace zema
