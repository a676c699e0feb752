#include "file_io.h"

#include "extended_attributes.h"
#include "text.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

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
// not be replaced, which statx's attributes tell.
Found inspect_name(const SystemName& name)
{
    struct statx status;
    if (statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) {
        return {FoundAtName::nothing};
    }
    Found found{FoundAtName::writable_file};
    found.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    found.owner = status.stx_uid;
    found.group = status.stx_gid;
    found.mode = status.stx_mode & 07777;
    found.append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
    if (S_ISDIR(status.stx_mode)) {
        found.what = FoundAtName::folder;
    } else if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        found.what = FoundAtName::read_only;
    } else if (!S_ISREG(status.stx_mode)) {
        found.what = FoundAtName::link_or_special;
    } else {
        found.attributes = {static_cast<mode_t>(status.stx_mode & 0777), status.stx_uid,
                            status.stx_gid};
    }
    return found;
}

namespace {

// The umask, read by setting it and putting it back; the run has no other
// thread that could create a file in between.
mode_t creation_mask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool has_capability(const __user_cap_data_struct (&sets)[_LINUX_CAPABILITY_U32S_3], int capability)
{
    return ((sets[capability / 32].effective >> (capability % 32)) & 1) != 0;
}

// The permission bits of the folder's default access list that a new file's
// mode keeps, or nothing when it has none: the list is the system's
// little-endian form, a version, then entries of a tag, permissions and an
// ID. The mask entry, when there is one, stands for the group class.
std::optional<std::uint32_t> default_access_list_mask(const char* folder)
{
    std::vector<std::uint8_t> list(1024);
    ssize_t size = getxattr(folder, "system.posix_acl_default", list.data(), list.size());
    if (size < 0 && errno == ERANGE) {
        size = getxattr(folder, "system.posix_acl_default", nullptr, 0);
        list.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        size = getxattr(folder, "system.posix_acl_default", list.data(), list.size());
    }
    if (size < 4) {
        return std::nullopt;
    }
    constexpr unsigned user_object = 0x01, group_object = 0x04, mask = 0x10, other = 0x20;
    std::uint32_t user_bits = 0, group_bits = 0, mask_bits = 0, other_bits = 0;
    bool has_mask = false;
    for (std::size_t at = 4; at + 8 <= static_cast<std::size_t>(size); at += 8) {
        const unsigned tag = list[at] | unsigned{list[at + 1]} << 8;
        const std::uint32_t bits = list[at + 2] & 7u;
        if (tag == user_object) {
            user_bits = bits;
        } else if (tag == group_object) {
            group_bits = bits;
        } else if (tag == mask) {
            mask_bits = bits;
            has_mask = true;
        } else if (tag == other) {
            other_bits = bits;
        }
    }
    return user_bits << 6 | (has_mask ? mask_bits : group_bits) << 3 | other_bits;
}

} // namespace

// The capabilities are the effective set's, as the system checks them for
// each call; the file system user is the effective one.
Runner this_runner()
{
    Runner runner;
    runner.user = geteuid();
    runner.groups.push_back(getegid());
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = getgroups(count, groups.data());
        runner.groups.insert(runner.groups.end(), groups.begin(),
                             groups.begin() + (got > 0 ? got : 0));
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) != 0) {
        sets[0] = sets[1] = {}; // none known: a rule that needs one refuses
    }
    runner.keeps_owner = runner.user == 0;
    runner.may_chown = has_capability(sets, CAP_CHOWN);
    runner.may_pass_sticky_bit = has_capability(sets, CAP_FOWNER);
    runner.may_write_any_file = has_capability(sets, CAP_DAC_OVERRIDE);
    return runner;
}

namespace {

// The file systems' own numbers, as statfs gives them.
constexpr long fat_magic = 0x4d44;
constexpr long exfat_magic = 0x2011BAB0;
constexpr long ext4_magic = 0xEF53;
constexpr long f2fs_magic = static_cast<long>(0xF2F52010);
constexpr long tmpfs_magic = 0x01021994;
constexpr long xfs_magic = 0x58465342;
constexpr long btrfs_magic = static_cast<long>(0x9123683E);
constexpr int case_folding_flag = 0x40000000; // FS_CASEFOLD_FL, chattr +F

bool has_case_folding_flag(const char* folder)
{
    const int descriptor = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    int flags = 0; // the call's argument is an int, whatever its declaration says
    const bool got = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    close(descriptor);
    return got && (flags & case_folding_flag) != 0;
}

// The letter case that the file system's type decides, if it does.
std::optional<LetterCase> letter_case_of_type(const char* folder)
{
    struct statfs file_system;
    if (statfs(folder, &file_system) != 0) {
        return std::nullopt;
    }
    switch (static_cast<long>(file_system.f_type)) {
    case fat_magic:
    case exfat_magic:
        return LetterCase::folded;
    case ext4_magic:
    case f2fs_magic:
    case tmpfs_magic:
        return has_case_folding_flag(folder) ? LetterCase::folded : LetterCase::distinct;
    case xfs_magic:
    case btrfs_magic:
        return LetterCase::distinct;
    default:
        return std::nullopt;
    }
}

// The name with the letter case of its ASCII letters turned over, or
// nothing when it has no letter.
std::optional<std::string> in_other_case(std::string_view name)
{
    std::string other(name);
    bool turned = false;
    for (char& c : other) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            c = static_cast<char>(c ^ 0x20);
            turned = true;
        }
    }
    return turned ? std::optional<std::string>(std::move(other)) : std::nullopt;
}

// Whether the name, known to be there, is found in the other case too, as
// the same file: the same identity, or, as a FUSE driver gives each spelling
// an inode number of its own, the same type, size and times to the
// nanosecond.
std::optional<LetterCase> letter_case_of_name(const std::string& folder, std::string_view name,
                                              const char* itself)
{
    const std::optional<std::string> other = in_other_case(name);
    if (!other) {
        return std::nullopt;
    }
    constexpr unsigned asked =
        STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
    struct statx known;
    struct statx spelled;
    const std::string known_path =
        itself != nullptr ? std::string(itself) : folder + std::string(name);
    if (statx(AT_FDCWD, known_path.c_str(), AT_SYMLINK_NOFOLLOW, asked, &known) != 0) {
        return std::nullopt;
    }
    if (statx(AT_FDCWD, (folder + *other).c_str(), AT_SYMLINK_NOFOLLOW, asked, &spelled) != 0) {
        return errno == ENOENT ? std::optional(LetterCase::distinct) : std::nullopt;
    }
    const auto same_time = [](const statx_timestamp& one, const statx_timestamp& other_time) {
        return one.tv_sec == other_time.tv_sec && one.tv_nsec == other_time.tv_nsec;
    };
    const bool same_device = known.stx_dev_major == spelled.stx_dev_major &&
                             known.stx_dev_minor == spelled.stx_dev_minor;
    const bool same_file =
        same_device && (known.stx_ino == spelled.stx_ino ||
                        (known.stx_mode == spelled.stx_mode && known.stx_size == spelled.stx_size &&
                         same_time(known.stx_mtime, spelled.stx_mtime) &&
                         same_time(known.stx_ctime, spelled.stx_ctime)));
    return same_file ? LetterCase::folded : LetterCase::distinct;
}

// The current folder's own name, as its parent holds it; nothing at the
// root of a file system, whose parent is on another.
std::optional<std::string> own_name_in_parent()
{
    char path[4096];
    struct stat here;
    struct stat parent;
    if (getcwd(path, sizeof path) == nullptr || stat(".", &here) != 0 || stat("..", &parent) != 0 ||
        here.st_dev != parent.st_dev || here.st_ino == parent.st_ino) {
        return std::nullopt;
    }
    const std::string_view full = path;
    return std::string(full.substr(full.rfind('/') + 1));
}

LetterCase letter_case_here(const SystemName& known_name)
{
    if (const std::optional<LetterCase> of_type = letter_case_of_type(".")) {
        return *of_type;
    }
    if (!known_name.empty()) {
        if (const auto of_name = letter_case_of_name({}, known_name, nullptr)) {
            return *of_name;
        }
    }
    if (const std::optional<std::string> own = own_name_in_parent()) {
        if (const auto of_name = letter_case_of_name("../", *own, ".")) {
            return *of_name;
        }
    }
    return LetterCase::unknown;
}

} // namespace

// A new file needs the right to write the folder and to search it; an
// immutable folder takes none.
FolderFacts look_at_current_folder(const SystemName& known_name)
{
    FolderFacts folder;
    folder.takes_new_files = faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) == 0;
    struct statx status;
    if (statx(AT_FDCWD, ".", 0, STATX_BASIC_STATS, &status) == 0) {
        folder.sticky = (status.stx_mode & S_ISVTX) != 0;
        folder.append_only = (status.stx_attributes & STATX_ATTR_APPEND) != 0;
        folder.owner = status.stx_uid;
        folder.new_file_group = (status.stx_mode & S_ISGID) != 0 ? status.stx_gid : getegid();
    } else {
        folder.new_file_group = getegid();
    }
    folder.new_file_mask = default_access_list_mask(".").value_or(~creation_mask() & 0777);
    folder.letter_case = letter_case_here(known_name);
    return folder;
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

// One syncfs for the batch, as an fdatasync per file costs a flush of the
// disk's cache each. Before Linux 5.8 syncfs reports no write-back error;
// each file's own error state still does, and sync_file_range's wait reads
// it from a clean file with no flush. Both are plain system calls, safe in
// a signal handler.
std::error_code flush_all_to_disk(std::span<const SystemFile> files)
{
    if (files.empty()) {
        return {};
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

// A folder that a file system cannot flush (EINVAL) has nothing to flush.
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

bool is_folder(const SystemName& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::error_code enter_folder(const SystemName& path)
{
    return chdir(path.c_str()) == 0 ? std::error_code() : last_error();
}

SystemName path_in_folder(const SystemName& folder, const char* name)
{
    SystemName path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + name;
}

SystemName folder_of(const SystemName& path)
{
    const std::size_t separator = path.rfind('/');
    return separator == SystemName::npos ? SystemName() : path.substr(0, separator + 1);
}

namespace {

// The upper case of the lower-case letters that code page 932 holds: ASCII,
// Greek, Cyrillic, the Roman numerals and the full-width Latin letters, as
// the case tables of exFAT and NTFS fold them.
char32_t upper_case_of(char32_t c)
{
    if ((c >= U'a' && c <= U'z') || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A)) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    if (c >= 0x2170 && c <= 0x217F) {
        return c - 0x10;
    }
    return c;
}

} // namespace

// The names are UTF-8 from the decoder, so each lead byte gives its
// sequence's length; a byte that is not UTF-8 stays as it is.
SystemName file_name_key(const SystemName& name, LetterCase letter_case)
{
    if (letter_case != LetterCase::folded) {
        return name;
    }
    std::u32string characters;
    std::string key;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (lead < 0xC0 || at + length > name.size()) {
            key += static_cast<char>(upper_case_of(lead));
            ++at;
            continue;
        }
        char32_t c = lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            c = c << 6 | (static_cast<unsigned char>(name[at + next]) & 0x3F);
        }
        characters.assign(1, upper_case_of(c));
        append_utf8(characters, key);
        at += length;
    }
    return key;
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
