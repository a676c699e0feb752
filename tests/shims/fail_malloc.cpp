// A malloc for LD_PRELOAD that fails on demand, to drive the program's
// out-of-memory paths in the real binary:
//   ZEMA_FAIL_MALLOC_SIZE=N   every request for exactly N bytes gives null
//   ZEMA_MALLOC_ZERO_NULL=1   every request for zero bytes gives null, as
//                             some C libraries do

#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

bool fails(std::size_t size)
{
    if (size == 0) {
        const char* zero_null = std::getenv("ZEMA_MALLOC_ZERO_NULL");
        return zero_null != nullptr && zero_null[0] == '1';
    }
    const char* failing = std::getenv("ZEMA_FAIL_MALLOC_SIZE");
    return failing != nullptr && std::strtoull(failing, nullptr, 10) == size;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    return fails(size) ? nullptr : __libc_malloc(size);
}
