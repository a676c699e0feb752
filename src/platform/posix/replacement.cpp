// Replacing a file: what the new file takes of the old one (its mode, its
// owner and its extended attributes), the flushes, the removal of the run's
// own files, and the move over the old name.

#include "file_io.h"
#include "posix/attributes.h"
#include "posix/common.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace zema {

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
std::error_code flush_directory()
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

} // namespace zema
