#include "file_io.h"

#include "posix/common.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zema {

InputFile::~InputFile()
{
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

// O_NONBLOCK changes nothing for a regular file, and lets a FIFO open at
// once rather than wait for a writer.
InputFile InputFile::open(const SystemName& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0) {
        return InputFile(-1, 0, last_error());
    }
    if (fstat(descriptor, &status) != 0) {
        const std::error_code error = last_error();
        close(descriptor);
        return InputFile(-1, 0, error);
    }
    if (!S_ISREG(status.st_mode)) {
        close(descriptor);
        return InputFile(-1, 0, make_error_code(FileError::not_a_file));
    }
    return InputFile(descriptor, static_cast<std::uint64_t>(status.st_size), {},
                     {static_cast<std::uint64_t>(status.st_dev), status.st_ino});
}

std::error_code InputFile::read_at(std::uint64_t position, std::span<std::uint8_t> into) const
{
    static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");
    while (!into.empty()) {
        const ssize_t got =
            pread(descriptor_, into.data(), into.size(), static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return last_error();
        }
        if (got == 0) {
            return make_error_code(FileError::ended_early);
        }
        into = into.subspan(static_cast<std::size_t>(got));
        position += static_cast<std::uint64_t>(got);
    }
    return {};
}

NewFile create_new_file(const SystemName& name, const ReplacedFile* keeping)
{
    const mode_t mode = keeping != nullptr ? keeping->mode : 0666;
    const int file = openat(AT_FDCWD, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (file < 0) {
        return {no_file, errno == EEXIST, last_error()};
    }
    return {file, false, {}};
}

// A regular file takes all of the data in one write unless the disk fills,
// when the next write reports why.
std::error_code write_all(SystemFile file, std::span<const std::uint8_t> data)
{
    while (!data.empty()) {
        const ssize_t written = write(file, data.data(), data.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return last_error();
        }
        if (written == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code close_file(SystemFile file)
{
    return close(file) == 0 ? std::error_code() : last_error();
}

// The system decides whether this process may write the file, from its
// mode, its access list and the process's capabilities: root without
// CAP_DAC_OVERRIDE, in a container say, may not write a read-only file. An
// immutable file may not be written either; an append-only one may, but
// not be replaced, which statx's attributes tell. A name that goes while it
// is asked about is free; any other failure leaves it not to be written,
// for the system's reason.
FileStatus file_status(const SystemName& name)
{
    const auto gone = [] { return errno == ENOENT || errno == ESTALE || errno == ENOTDIR; };
    struct statx status;
    if (statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        if (gone()) {
            return {FileType::nothing};
        }
        FileStatus unknown{FileType::read_only};
        unknown.error = last_error();
        return unknown;
    }
    FileStatus found{FileType::writable_file};
    found.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    found.owner = status.stx_uid;
    found.group = status.stx_gid;
    found.mode = status.stx_mode & 07777;
    found.size = status.stx_size;
    found.append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    if (S_ISDIR(status.stx_mode)) {
        found.what = FileType::directory;
    } else if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        if (gone()) {
            return {FileType::nothing};
        }
        found.what = FileType::read_only;
        found.error = last_error();
    } else if (!S_ISREG(status.stx_mode)) {
        found.what = FileType::link_or_special;
    } else {
        found.attributes = {static_cast<mode_t>(status.stx_mode & 0777), status.stx_uid,
                            status.stx_gid};
    }
    return found;
}

// A DOS name is at most 12 characters, "NAME1234.EXT".
bool is_dos_name_of_a_file(const SystemName& name)
{
    char dos_name[16];
    const ssize_t size = lgetxattr(name.c_str(), "system.ntfs_dos_name", dos_name, sizeof dos_name);
    return size > 0 &&
           file_name_key(SystemName(dos_name, static_cast<std::size_t>(size)),
                         LetterCase::insensitive) == file_name_key(name, LetterCase::insensitive);
}

// Blocks of 16 KiB: an entry of 64 KiB takes four reads, and the memory
// held stays within an entry's. Whatever is not a regular file reads
// otherwise: a FIFO put under the name meanwhile, opened without blocking,
// gives nothing, a folder EISDIR. Equal up to the data's size, one more read
// finds the file's end there.
Comparison compare_file(const SystemName& name, std::span<const std::uint8_t> data, bool flush)
{
    const int file = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return {};
    }
    std::uint8_t block[16384];
    bool same = true;
    for (std::size_t at = 0; same && at <= data.size();) {
        const std::size_t asked = at == data.size() ? 1 : std::min(sizeof block, data.size() - at);
        const ssize_t got = read(file, block, asked);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (at == data.size()) {
            same = got == 0;
            break;
        }
        if (got <= 0) {
            same = false;
            break;
        }
        same = std::equal(block, block + got, data.begin() + static_cast<std::ptrdiff_t>(at));
        at += static_cast<std::size_t>(got);
    }
    Comparison result;
    if (same && flush && fdatasync(file) != 0) {
        result.flushing = last_error();
    }
    close(file);
    result.same = same;
    return result;
}

std::error_code permission_denied()
{
    return {EACCES, std::generic_category()};
}

// Compared by category address, as UndefinedBehaviorSanitizer cannot see
// the type of the C++ library's own category object.
bool is_name_gone(std::error_code error)
{
    return &error.category() == &std::generic_category() &&
           (error.value() == ENOENT || error.value() == ESTALE || error.value() == ENOTDIR);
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

} // namespace zema
