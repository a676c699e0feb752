// Who runs the program and what the current folder is to its files: the
// rules' facts, asked of the system once per run.

#include "file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace zema {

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
Credentials current_credentials()
{
    Credentials runner;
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
constexpr long fuse_magic = 0x65735546;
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
std::optional<LetterCase> letter_case_of_type(long type, const char* folder)
{
    switch (type) {
    case fat_magic:
    case exfat_magic:
        return LetterCase::insensitive;
    case ext4_magic:
    case f2fs_magic:
    case tmpfs_magic:
        return has_case_folding_flag(folder) ? LetterCase::insensitive : LetterCase::sensitive;
    case xfs_magic:
    case btrfs_magic:
        return LetterCase::sensitive;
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

// What other, known written in the other letter case, shows without
// writing: no name there means that letter case tells names apart, as a
// folding file system finds every spelling; so does another file where
// identities are stable. The same file may be a hard link, and on FUSE
// another inode may be the same file: neither tells.
LetterCase letter_case_of(const std::string& known, const std::string& other, bool stable_identity)
{
    struct stat known_status;
    struct stat other_status;
    if (lstat(known.c_str(), &known_status) != 0) {
        return LetterCase::unknown;
    }
    if (lstat(other.c_str(), &other_status) != 0) {
        return errno == ENOENT ? LetterCase::sensitive : LetterCase::unknown;
    }
    const bool same_file =
        known_status.st_dev == other_status.st_dev && known_status.st_ino == other_status.st_ino;
    return stable_identity && !same_file ? LetterCase::sensitive : LetterCase::unknown;
}

// The current folder's own name, as its parent holds it, in the other
// letter case: "../" and the name. Nothing at the root of a file system,
// whose parent is on another, or for a name without a letter.
std::optional<std::string> own_name_in_other_case()
{
    char path[4096];
    struct stat here;
    struct stat parent;
    if (getcwd(path, sizeof path) == nullptr || stat(".", &here) != 0 || stat("..", &parent) != 0 ||
        here.st_dev != parent.st_dev || here.st_ino == parent.st_ino) {
        return std::nullopt;
    }
    const std::string_view full = path;
    const std::optional<std::string> other = in_other_case(full.substr(full.rfind('/') + 1));
    return other ? std::optional<std::string>("../" + *other) : std::nullopt;
}

void learn_from_names(DirectoryFacts& folder, const SystemName& known_name)
{
    if (const std::optional<std::string> other = in_other_case(known_name)) {
        folder.letter_case = letter_case_of(known_name, *other, folder.stable_identity);
    }
    if (folder.letter_case != LetterCase::unknown) {
        return;
    }
    if (const std::optional<std::string> other = own_name_in_other_case()) {
        folder.letter_case = letter_case_of(".", *other, folder.stable_identity);
    }
}

} // namespace

// A new file needs the right to write the folder and to search it; an
// immutable folder takes none.
DirectoryFacts look_at_current_directory(const SystemName& known_name)
{
    DirectoryFacts folder;
    if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        folder.takes_new_files = false;
        folder.new_file_error = {errno, std::generic_category()};
    }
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
    struct statfs file_system;
    const bool typed = statfs(".", &file_system) == 0;
    const long type = typed ? static_cast<long>(file_system.f_type) : 0;
    folder.stable_identity = typed && type != fuse_magic;
    folder.dos_names = !typed || type == fuse_magic;
    folder.flushed_as_a_whole = typed && type != fuse_magic;
    folder.keeps_modes = typed && type != fuse_magic && type != fat_magic && type != exfat_magic;
    folder.letter_case = LetterCase::unknown;
    if (const std::optional<LetterCase> of_type =
            typed ? letter_case_of_type(type, ".") : std::nullopt) {
        folder.letter_case = *of_type;
    } else {
        learn_from_names(folder, known_name);
    }
    return folder;
}

// The name is the run's own, drawn at random, so that nothing else has it
// in any letter case: whatever its other spelling finds is the new file.
std::optional<SpellingFacts> learn_spelling(const SystemName& fresh_name)
{
    const std::optional<std::string> other = in_other_case(fresh_name);
    if (!other) {
        return std::nullopt;
    }
    const int file =
        openat(AT_FDCWD, fresh_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        return std::nullopt;
    }
    struct stat own;
    struct stat found;
    std::optional<SpellingFacts> facts;
    if (fstat(file, &own) == 0) {
        if (lstat(other->c_str(), &found) == 0) {
            const bool same = found.st_dev == own.st_dev && found.st_ino == own.st_ino;
            facts = SpellingFacts{LetterCase::insensitive, same};
        } else if (errno == ENOENT) {
            facts = SpellingFacts{LetterCase::sensitive, true};
        }
    }
    remove_own_file(fresh_name.c_str(), file);
    close(file);
    return facts;
}

} // namespace zema
