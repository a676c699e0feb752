#include "extractor/file_io.h"

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zema {

#ifdef _WIN32

std::optional<std::uint64_t> archive_file_size(std::FILE* file)
{
    struct _stat64 status;
    if (_fstat64(_fileno(file), &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool seek_to(std::FILE* file, std::uint64_t position)
{
    return _fseeki64(file, static_cast<__int64>(position), SEEK_SET) == 0;
}

std::FILE* reopen_stream(std::FILE* file)
{
    const int duplicate = _dup(_fileno(file));
    if (duplicate < 0) {
        return nullptr;
    }
    std::FILE* fresh = _fdopen(duplicate, "rb");
    if (fresh == nullptr) {
        _close(duplicate);
    }
    return fresh;
}

bool is_terminal(std::FILE* file)
{
    return _isatty(_fileno(file)) != 0;
}

#else

std::optional<std::uint64_t> archive_file_size(std::FILE* file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

bool seek_to(std::FILE* file, std::uint64_t position)
{
    static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");
    return fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0;
}

std::FILE* reopen_stream(std::FILE* file)
{
    const int duplicate = dup(fileno(file));
    if (duplicate < 0) {
        return nullptr;
    }
    std::FILE* fresh = fdopen(duplicate, "rb");
    if (fresh == nullptr) {
        close(duplicate);
    }
    return fresh;
}

bool is_terminal(std::FILE* file)
{
    return isatty(fileno(file)) != 0;
}

#endif

} // namespace zema
