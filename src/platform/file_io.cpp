#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>
#else
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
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
// every ANSI code page. DELETE access lets the run mark the file, through
// its handle, to go when it is closed: Windows's way of removing this run's
// file and no other. The share modes are those of the C library's _open,
// with deletion added.
NewFile create_new_file(const SystemName& name, const ReplacedFile*)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return {no_file, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS};
    }
    return {file, false};
}

bool write_all(SystemFile file, std::span<const std::uint8_t> data)
{
    constexpr std::size_t largest_write = DWORD{1} << 30;
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min(data.size(), largest_write));
        if (!WriteFile(file, data.data(), size, &written, nullptr) || written == 0) {
            return false;
        }
        data = data.subspan(written);
    }
    return true;
}

bool close_file(SystemFile file)
{
    return CloseHandle(file) != 0;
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
std::optional<ReplacedFile> replaceable_file(const SystemName& name)
{
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool writable = attributes == INVALID_FILE_ATTRIBUTES ||
                          (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    if (!writable || !is_own_name(name)) {
        return std::nullopt;
    }
    return ReplacedFile{};
}

bool take_attributes(SystemFile, const ReplacedFile&)
{
    return true;
}

bool remove_own_file(const SystemChar*, SystemFile file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool remove_file(const SystemName& name)
{
    return DeleteFileW(name.c_str()) != 0;
}

bool replace_file(const SystemName& from, const SystemName& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Should the system's generator fail, the time and the process give a
// number that still differs from run to run.
std::uint64_t random_number()
{
    std::uint64_t number = 0;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        number = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32);
    }
    return number;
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

namespace {

// The umask, read once by setting it and putting it back; the run has no
// other thread that could create a file in between.
mode_t creation_mask()
{
    static const mode_t mask = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
    }();
    return mask;
}

} // namespace

NewFile create_new_file(const SystemName& name, const ReplacedFile* replacing)
{
    const mode_t mode = replacing != nullptr && replacing->regular ? replacing->mode : 0666;
    const int file = openat(AT_FDCWD, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return {file, file < 0 && errno == EEXIST};
}

// A regular file takes all of the data in one write unless the disk fills,
// when the next write reports why.
bool write_all(SystemFile file, std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const ssize_t written = write(file, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool close_file(SystemFile file)
{
    return close(file) == 0;
}

// The system decides whether this process may write the file, from its
// mode, its access list and the process's capabilities: root without
// CAP_DAC_OVERRIDE, in a container say, may not write a read-only file.
std::optional<ReplacedFile> replaceable_file(const SystemName& name)
{
    struct stat status;
    if (fstatat(AT_FDCWD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode) ||
        faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return ReplacedFile{S_ISREG(status.st_mode), status.st_mode & 0777, status.st_uid,
                        status.st_gid};
}

// A replaced link, FIFO, socket or device gives nothing: its file is made as
// a new one. The mode is set again only when the umask took bits of it at
// the creation. Only root may give a file to another user; the mode goes
// first, as a root without CAP_FOWNER may not change the mode of another's
// file.
bool take_attributes(SystemFile file, const ReplacedFile& replaced)
{
    if (!replaced.regular) {
        return true;
    }
    static const bool is_root = geteuid() == 0;
    return ((replaced.mode & creation_mask()) == 0 || fchmod(file, replaced.mode) == 0) &&
           (!is_root || fchown(file, replaced.owner, replaced.group) == 0);
}

// True once the name no longer refers to the file: removed now, or removed
// or replaced by someone else before. fstat, fstatat and unlinkat are
// async-signal-safe. Between the comparison and the removal another process
// could still move a file onto the name; no system call closes that gap.
bool remove_own_file(const SystemChar* name, SystemFile file)
{
    struct stat own;
    struct stat named;
    if (fstat(file, &own) != 0) {
        return false;
    }
    if (fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (named.st_dev != own.st_dev || named.st_ino != own.st_ino) {
        return true;
    }
    return unlinkat(AT_FDCWD, name, 0) == 0;
}

bool remove_file(const SystemName& name)
{
    return unlinkat(AT_FDCWD, name.c_str(), 0) == 0;
}

bool replace_file(const SystemName& from, const SystemName& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Kernels before 3.17 have no getrandom; the time and the process then give
// a number that still differs from run to run.
std::uint64_t random_number()
{
    std::uint64_t number = 0;
    ssize_t got;
    do {
        got = getrandom(&number, sizeof number, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof number)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        number = static_cast<std::uint64_t>(now.tv_nsec) ^
                 (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                 (static_cast<std::uint64_t>(getpid()) << 44);
    }
    return number;
}

bool is_terminal(std::FILE* file)
{
    return isatty(fileno(file)) != 0;
}

#endif

} // namespace zema
