#include "file_io.h"

#include "extended_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zema {

namespace {

// The error that the last failed call left in errno.
std::error_code last_error()
{
    return {errno, std::generic_category()};
}

} // namespace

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
Found inspect_name(const SystemName& name)
{
    const auto gone = [] { return errno == ENOENT || errno == ESTALE || errno == ENOTDIR; };
    struct statx status;
    if (statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        if (gone()) {
            return {FoundAtName::nothing};
        }
        Found unknown{FoundAtName::read_only};
        unknown.error = last_error();
        return unknown;
    }
    Found found{FoundAtName::writable_file};
    found.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    found.owner = status.stx_uid;
    found.group = status.stx_gid;
    found.mode = status.stx_mode & 07777;
    found.size = status.stx_size;
    found.append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    if (S_ISDIR(status.stx_mode)) {
        found.what = FoundAtName::folder;
    } else if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        if (gone()) {
            return {FoundAtName::nothing};
        }
        found.what = FoundAtName::read_only;
        found.error = last_error();
    } else if (!S_ISREG(status.stx_mode)) {
        found.what = FoundAtName::link_or_special;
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
    return size > 0 && file_name_key(SystemName(dos_name, static_cast<std::size_t>(size)),
                                     LetterCase::folded) == file_name_key(name, LetterCase::folded);
}

// The attributes come first, while the file is this process's own and its
// owner may write it: setting a user attribute needs the right to write
// the file, which a new file lacks under umask 0222 or a default access list
// that gives its owner reading alone, and its owner may set the access list
// and the mode, which a root without CAP_FOWNER may not once the file is
// another user's. The new file's mode and owner are read back, as the umask
// and the folder's default access list and set-group-ID bit decide them,
// and each is set only where it differs: on XFS every change is a logged
// transaction. A change of owner leaves the permission bits and the access
// list as they are; it clears only the set-user-ID and set-group-ID bits and
// security.capability, which a replacement does not keep. Only root may give
// a file to another user; any other user may give it a group it is a member
// of, and EPERM says that it is not.
std::error_code take_attributes(SystemFile file, const SystemName&, const SystemName& replaced_name,
                                const ReplacedFile& replaced)
{
    static const bool is_root = geteuid() == 0;
    struct stat created;
    if (fstat(file, &created) != 0) {
        return last_error();
    }
    mode_t mode = created.st_mode & 07777;
    if ((mode & S_IWUSR) == 0) {
        mode |= S_IWUSR;
        if (fchmod(file, mode) != 0) {
            return last_error();
        }
    }
    if (const std::error_code error = copy_extended_attributes(replaced_name.c_str(), file)) {
        return error;
    }
    if (mode != replaced.mode && fchmod(file, replaced.mode) != 0) {
        return last_error();
    }
    const bool owner_differs = is_root && created.st_uid != replaced.owner;
    if (!owner_differs && created.st_gid == replaced.group) {
        return {};
    }
    if (is_root ? fchown(file, replaced.owner, replaced.group) != 0
                : fchown(file, static_cast<uid_t>(-1), replaced.group) != 0 && errno != EPERM) {
        return last_error();
    }
    return {};
}

namespace {

// syncfs reaches no FUSE daemon but virtiofs's: only a file's fsync or
// fdatasync asks the daemon to flush (FUSE_FSYNC), and exfat-fuse and
// ntfs-3g then flush their device. Where fstatfs fails, each file is
// flushed, which holds on any file system.
bool syncfs_flushes_data_of(SystemFile file)
{
    struct statfs file_system;
    return fstatfs(file, &file_system) == 0 && file_system.f_type != FUSE_SUPER_MAGIC;
}

// fdatasync writes the data and the size that reading it back needs, all
// that a rename over another name asks, and reports the write-back error.
std::error_code flush_each(std::span<const SystemFile> files)
{
    for (const SystemFile file : files) {
        int flushed;
        do {
            flushed = fdatasync(file);
        } while (flushed != 0 && errno == EINTR);
        if (flushed != 0) {
            return last_error();
        }
    }
    return {};
}

} // namespace

// One syncfs for the batch, as an fdatasync per file costs a flush of the
// disk's cache each. Before Linux 5.8 syncfs reports no write-back error;
// each file's own error state still does, and sync_file_range's wait reads
// it from a clean file with no flush. On FUSE each file is flushed by
// itself. All are plain system calls, safe in a signal handler.
std::error_code flush_all_to_disk(std::span<const SystemFile> files)
{
    if (files.empty()) {
        return {};
    }
    if (!syncfs_flushes_data_of(files.front())) {
        return flush_each(files);
    }
    if (syncfs(files.front()) != 0) {
        return last_error();
    }
    for (const SystemFile file : files) {
        int waited;
        do {
            waited = sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE);
        } while (waited != 0 && errno == EINTR);
        if (waited != 0) {
            return last_error();
        }
    }
    return {};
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

std::error_code flush_file_system()
{
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return last_error();
    }
    const std::error_code error = syncfs(folder) == 0 ? std::error_code() : last_error();
    close(folder);
    return error;
}

// A folder that a file system cannot flush (EINVAL) has nothing to flush.
// open, fsync and close are async-signal-safe.
std::error_code flush_folder()
{
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return last_error();
    }
    const bool flushed = fsync(folder) == 0 || errno == EINVAL;
    const std::error_code error = flushed ? std::error_code() : last_error();
    close(folder);
    return error;
}

// No error once the name no longer refers to the file: removed now, or
// removed or replaced by someone else before. fstat, fstatat and unlinkat
// are async-signal-safe, and so is reading errno. Between the comparison and
// the removal another process could still move a file onto the name; no
// system call closes that gap.
std::error_code remove_own_file(const SystemChar* name, SystemFile file)
{
    struct stat own;
    struct stat named;
    if (fstat(file, &own) != 0) {
        return last_error();
    }
    if (fstatat(AT_FDCWD, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? std::error_code() : last_error();
    }
    if (named.st_dev != own.st_dev || named.st_ino != own.st_ino) {
        return {};
    }
    return unlinkat(AT_FDCWD, name, 0) == 0 ? std::error_code() : last_error();
}

std::error_code remove_file(const SystemName& name)
{
    return unlinkat(AT_FDCWD, name.c_str(), 0) == 0 ? std::error_code() : last_error();
}

Replacement close_and_replace(SystemFile file, const SystemName& from, const SystemName& to)
{
    const std::error_code closing = close_file(file);
    if (closing) {
        return {closing, closing};
    }
    return {{}, std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : last_error()};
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

bool is_folder(const SystemName& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::error_code enter_folder(const SystemName& path)
{
    return chdir(path.c_str()) == 0 ? std::error_code() : last_error();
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
