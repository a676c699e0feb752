#include "extractor/file_io.h"

#include <algorithm>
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

InputFile::~InputFile()
{
    if (descriptor >= 0) {
        _close(descriptor);
    }
}

InputFile open_input_file(const char* name)
{
    const int descriptor = _open(name, _O_RDONLY | _O_BINARY);
    struct _stat64 status;
    if (descriptor < 0) {
        return InputFile();
    }
    if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFDIR) != 0) {
        _close(descriptor);
        return InputFile();
    }
    return InputFile(descriptor, static_cast<std::uint64_t>(status.st_size));
}

// ReadFile with an offset reads there whatever the handle's own position.
ReadResult read_at(const InputFile& file, std::uint64_t position, std::span<std::uint8_t> into)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor));
    while (!into.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, into.data(), asked, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF ? ReadResult::short_read : ReadResult::failed;
        }
        if (got == 0) {
            return ReadResult::short_read;
        }
        into = into.subspan(got);
        position += got;
    }
    return ReadResult::done;
}

// The wide API, so that the name's characters reach the file system in
// every ANSI code page. The C library of Windows has no "x" mode for fopen
// (wine's ignores it and truncates); _O_EXCL is its twin.
NewFile create_new_file(const SystemName& name)
{
    const int descriptor =
        _wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        return {nullptr, errno == EEXIST};
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
        _wunlink(name.c_str());
    }
    return {file, false};
}

namespace {

// The name that the thing reached by this name has in its folder, in any
// letter case: a long name that the given one is an 8.3 short name of
// differs. The names of the run's files hold no wildcard.
bool is_own_name(const SystemName& name)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return true; // nothing to be reached under another name
    }
    FindClose(search);
    return CompareStringOrdinal(found.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// Windows keeps a read-only mark apart from the access rights: a file with
// it may not be replaced, whoever runs the program. A name without
// attributes (a link that points nowhere) is left to the move to decide.
bool may_replace(const SystemName& name)
{
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool writable = attributes == INVALID_FILE_ATTRIBUTES ||
                          (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    return writable && is_own_name(name);
}

bool replace_file(const SystemName& from, const SystemName& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const SystemName& name)
{
    return _wremove(name.c_str()) == 0;
}

bool is_terminal(std::FILE* file)
{
    return _isatty(_fileno(file)) != 0;
}

#else

InputFile::~InputFile()
{
    if (descriptor >= 0) {
        close(descriptor);
    }
}

// O_NONBLOCK changes nothing for a regular file, and lets a FIFO open at
// once rather than wait for a writer.
InputFile open_input_file(const char* name)
{
    const int descriptor = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0) {
        return InputFile();
    }
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return InputFile();
    }
    return InputFile(descriptor, static_cast<std::uint64_t>(status.st_size));
}

ReadResult read_at(const InputFile& file, std::uint64_t position, std::span<std::uint8_t> into)
{
    static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");
    while (!into.empty()) {
        const ssize_t got =
            pread(file.descriptor, into.data(), into.size(), static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return ReadResult::failed;
        }
        if (got == 0) {
            return ReadResult::short_read;
        }
        into = into.subspan(static_cast<std::size_t>(got));
        position += static_cast<std::uint64_t>(got);
    }
    return ReadResult::done;
}

NewFile create_new_file(const SystemName& name)
{
    std::FILE* file = std::fopen(name.c_str(), "wbx");
    return {file, file == nullptr && errno == EEXIST};
}

// Root may write every file, so only other users need ask the system, which
// also keeps the replace path of a root run to one call per step.
bool may_replace(const SystemName& name)
{
    static const bool is_root = geteuid() == 0;
    return is_root ||
           faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool replace_file(const SystemName& from, const SystemName& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const SystemName& name)
{
    return std::remove(name.c_str()) == 0;
}

bool is_terminal(std::FILE* file)
{
    return isatty(fileno(file)) != 0;
}

#endif

} // namespace zema
