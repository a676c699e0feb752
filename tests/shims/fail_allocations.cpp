// A heap for LD_PRELOAD that fails allocations by their place in the
// process's sequence, to drive each allocation's failure in turn in the real
// binary. Counted are malloc, calloc, realloc and the aligned forms:
//   ZEMA_ALLOCATIONS_GIVEN=N   the first N succeed, every later one gives null
//   ZEMA_ALLOCATION_FAILING=N  only the one after the first N gives null

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* old, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);

namespace {

// Read at the first allocation, which comes before any constructor runs.
bool read_yet = false;
long long left = -1; // allocations until the failing one; -1: none fails
bool only_one = false;

bool fails()
{
    if (!read_yet) {
        read_yet = true;
        const char* given = std::getenv("ZEMA_ALLOCATIONS_GIVEN");
        const char* failing = std::getenv("ZEMA_ALLOCATION_FAILING");
        only_one = given == nullptr && failing != nullptr;
        const char* count = only_one ? failing : given;
        left = count != nullptr ? std::strtoll(count, nullptr, 10) : -1;
    }
    if (left < 0) {
        return false;
    }
    if (left == 0) {
        left = only_one ? -1 : 0;
        errno = ENOMEM;
        return true;
    }
    --left;
    return false;
}

} // namespace

extern "C" void* malloc(std::size_t size)
{
    return fails() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    return fails() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* old, std::size_t size)
{
    return fails() ? nullptr : __libc_realloc(old, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    return fails() ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void** memory, std::size_t alignment, std::size_t size)
{
    void* given = memalign(alignment, size);
    if (given == nullptr) {
        return ENOMEM;
    }
    *memory = given;
    return 0;
}
