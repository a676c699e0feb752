// An iconv_open for LD_PRELOAD that opens no converter, as on a C library
// without code page 932 (musl), to drive that path in the real binary.

#include <cerrno>

extern "C" void* iconv_open(const char*, const char*)
{
    errno = EINVAL;
    return reinterpret_cast<void*>(-1);
}
