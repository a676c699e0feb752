#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zema {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Allocates exactly size bytes. Zero bytes need no memory, so that request
// succeeds whatever the heap answers to it.
inline bool allocate(std::size_t size, HeapBytes& bytes)
{
    bytes.reset(size == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(size)));
    return size == 0 || bytes != nullptr;
}

} // namespace zema
