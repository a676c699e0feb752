#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zema {

// Assembles an unsigned little-endian integer of up to four bytes, low byte
// first, by shifts: independent of the host's byte order and alignment.
constexpr std::uint32_t load_little_endian(std::span<const std::uint8_t> bytes)
{
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace zema
