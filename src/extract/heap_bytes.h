#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace zema {

// Bytes on the heap, exactly as many as asked for: the directory, or one
// entry's data.
class HeapBytes {
  public:
    // False when there is no memory. Zero bytes need none, so that request
    // succeeds whatever the heap answers to it.
    bool allocate(std::size_t size)
    {
        bytes_.reset(size == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(size)));
        size_ = size == 0 || bytes_ != nullptr ? size : 0;
        return size_ == size;
    }

    std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }

  private:
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_ = 0;
};

} // namespace zema
