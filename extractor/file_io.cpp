#include "extractor/file_io.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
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

// The C library of Windows has no "x" mode for fopen; _O_EXCL is its twin.
NewFile create_new_file(const char* name)
{
    const int descriptor =
        _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return {nullptr, errno == EEXIST};
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
        _unlink(name);
    }
    return {file, false};
}

// Windows keeps a read-only mark apart from the access rights: a file with
// it may not be replaced, whoever runs the program. A name without
// attributes (a link that points nowhere) is left to the move to decide.
bool may_replace(const char* name)
{
    const DWORD attributes = GetFileAttributesA(name);
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool replace_file(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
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

NewFile create_new_file(const char* name)
{
    std::FILE* file = std::fopen(name, "wbx");
    return {file, file == nullptr && errno == EEXIST};
}

// Root may write every file, so only other users need ask the system, which
// also keeps the replace path of a root run to one call per step.
bool may_replace(const char* name)
{
    static const bool is_root = geteuid() == 0;
    return is_root || faccessat(AT_FDCWD, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool replace_file(const char* from, const char* to)
{
    return std::rename(from, to) == 0;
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
