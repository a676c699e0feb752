// The listing against the run, in generated situations: archives, what the
// folder holds, the folder itself and who runs the program, drawn from a
// fixed set of seeds. In each, the listing must change nothing, and its rows
// and status must be what the run then prints, writes and returns.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// The numbers serve as user and group IDs alike. 65534 also has to fit in 16 bits, because
// draw_situation stores it as the low half of an access list entry's ID.
constexpr uid_t root_user = 0, daemon_user = 1, nobody = 65534;

// Draws from a seed; mt19937's sequence is the same in every standard
// library, unlike the distributions'.
class Draw {
  public:
    explicit Draw(unsigned seed) : engine_(seed) {}
    // The result lies in 0 to n - 1, and n must not be 0. Each call takes one number from the
    // engine, so adding, removing or reordering draws changes every situation that a seed gives
    // from that point on.
    unsigned below(std::size_t n) { return static_cast<unsigned>(engine_() % n); }
    bool one_in(unsigned n) { return below(n) == 0; }
    // The reference points into the vector passed in. Callers that pass a temporary must copy the
    // element within the same statement, as draw_situation does, and the vector must not be empty.
    template <class T> const T& pick(const std::vector<T>& from)
    {
        return from[below(from.size())];
    }

  private:
    std::mt19937 engine_;
};

// The capability has to leave the bounding set, since a program that root starts is otherwise
// given it again. The closing "--" ends setpriv's own options, so the command can be appended
// directly.
std::vector<std::string> without(const std::string& capability)
{
    return {"setpriv", "--inh-caps=-" + capability, "--bounding-set=-" + capability, "--"};
}

struct RunnerKind {
    const char* name;
    std::vector<std::string> wrapper;
    bool other_user; // runs a copy of the program that another user may start
};

// Situations keep pointers to these elements, so the vector is static and never changes. Root must
// stay first: draw_situation takes element 0 for the Windows program.
const std::vector<RunnerKind>& runner_kinds()
{
    static const std::vector<RunnerKind> kinds = {
        {"root", {}, false},
        {"nobody", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}, true},
        {"root without CAP_CHOWN", without("chown"), false},
        {"root without CAP_DAC_OVERRIDE", without("dac_override"), false},
        {"root without CAP_FOWNER", without("fowner"), false},
    };
    return kinds;
}

// The order matters twice: name_of uses the value as an index into its names, and PredictsTheRun
// adds it to the seed.
enum class FolderKind {
    plain,
    sticky,
    default_access_list,
    append_only,
    read_only,
    windows,
    set_group_id
};

const char* name_of(FolderKind folder)
{
    constexpr const char* names[] = {"Plain",    "Sticky",       "DefaultAccessList", "AppendOnly",
                                     "ReadOnly", "WindowsNames", "SetGroupId"};
    return names[static_cast<int>(folder)];
}

// GoogleTest finds this by its name and the argument's type, and prints the folder's name in
// messages instead of raw bytes.
void PrintTo(FolderKind folder, std::ostream* out)
{
    *out << name_of(folder);
}

// What has a name before the run.
struct Existing {
    // A situation's description prints these as numbers, from file as 0 to archive_link as 4. They
    // are not the numbers drawn for the kind: a draw of 3 makes a folder, which is printed as kind
    // 2.
    enum Kind { file, link, folder, fifo, archive_link } kind;
    // make_situation applies the mode to files and fifos only. A folder gets 0755, and a link or a
    // second name of the archive gets no mode of its own.
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool append_only;
};

struct Situation {
    std::string description;
    const RunnerKind* runner;
    const char* umask;
    bool keep_old_files;
    // In archive order, and a name may come more than once. check pairs row n of the listing with
    // entry n here.
    std::vector<std::pair<std::string, Bytes>> entries;
    std::map<std::string, Existing> existing;
    std::vector<std::uint16_t> default_access_list; // tag, permissions, then the ID's halves
};

// A default access list in the system's form: a version, then entries of a
// tag, permissions and an ID, sorted by tag.
std::string set_default_access_list(const fs::path& folder, const std::vector<std::uint16_t>& list)
{
    // Each number is written low byte first, so an entry takes eight bytes: {0x01, 7, 0xFFFF,
    // 0xFFFF} becomes 01 00 07 00 FF FF FF FF, after the four bytes of the version.
    std::vector<std::uint8_t> bytes = {2, 0, 0, 0};
    for (std::size_t at = 0; at + 3 < list.size(); at += 4) {
        for (std::size_t half = 0; half < 4; ++half) {
            bytes.push_back(static_cast<std::uint8_t>(list[at + half]));
            bytes.push_back(static_cast<std::uint8_t>(list[at + half] >> 8));
        }
    }
    if (setxattr(folder.c_str(), "system.posix_acl_default", bytes.data(), bytes.size(), 0) != 0) {
        return std::strerror(errno);
    }
    return "";
}

// These are the tags in ascending order. no_id fills both halves of the ID in entries that name no
// user, which makes it 0xFFFFFFFF.
constexpr std::uint16_t user_object = 0x01, named_user = 0x02, group_object = 0x04, mask = 0x10,
                        other = 0x20, no_id = 0xFFFF;

// Everything comes from the seed and the folder's kind, so a failing case can be made again from
// the seed in its description. Several draws are skipped for some folders, so one seed gives
// unrelated situations in two kinds of folder.
Situation draw_situation(unsigned seed, FolderKind folder)
{
    Draw draw(seed);
    Situation s;
    const bool windows = folder == FolderKind::windows;
    // The Windows names are chosen to meet each other: one has the form of an 8.3 short name for a
    // long one, and two differ only in case.
    const std::vector<std::string> names =
        windows ? std::vector<std::string>{"LONGNAMES.M86", "LONGNA~1.M86", "dup.M86", "DUP.M86"}
                : std::vector<std::string>{"A.M86", "B.M26", "C.M86"};
    s.runner = windows ? &runner_kinds()[0] : &runner_kinds()[draw.below(runner_kinds().size())];
    s.umask = draw.pick(std::vector<const char*>{"022", "077", "0222", "002"});
    s.keep_old_files = draw.one_in(5);
    const unsigned entries = 1 + draw.below(4);
    for (unsigned at = 0; at < entries; ++at) {
        // NOTE.TXT is not among the names given to existing items, so nothing has that name before
        // the run.
        const std::string name = draw.one_in(6) ? "NOTE.TXT" : draw.pick(names);
        s.entries.emplace_back(name, filled(1 + draw.below(40), static_cast<std::uint8_t>(at)));
    }
    const std::vector<uid_t> owners = {root_user, daemon_user, nobody};
    for (const std::string& name : names) {
        // A folder of Windows's holds no two names that differ only in case.
        if (draw.one_in(2) || (windows && name == "DUP.M86" && s.existing.contains("dup.M86"))) {
            continue; // nothing has it
        }
        Existing existing{};
        // With three kinds the Windows program meets plain files only. Otherwise 0, 1, 2 and 7 out
        // of eight give a file, so half of the existing items are files and each other kind is one
        // in eight.
        const unsigned kind = draw.below(windows ? 3 : 8);
        existing.kind = kind < 3    ? Existing::file
                        : kind == 3 ? Existing::folder
                        : kind == 4 ? Existing::link
                        : kind == 5 ? Existing::fifo
                        : kind == 6 ? Existing::archive_link
                                    : Existing::file;
        existing.mode = windows ? draw.pick(std::vector<mode_t>{0644, 0444})
                                : draw.pick(std::vector<mode_t>{0644, 0444, 0666, 0600, 0606});
        existing.owner = windows ? root_user : draw.pick(owners);
        existing.group = windows ? root_user : draw.pick(owners);
        // The last draw is made only for a file in an append-only folder, as the conditions before
        // it stop the evaluation.
        existing.append_only =
            folder == FolderKind::append_only && existing.kind == Existing::file && draw.one_in(3);
        s.existing[name] = existing;
    }
    if (folder == FolderKind::default_access_list) {
        const std::vector<std::uint16_t> bits = {7, 6, 5, 4, 0};
        // The entries are appended in the order of their tags, which the system requires. The mask
        // goes in exactly when a user is named, because a list with a named user and no mask is
        // refused.
        s.default_access_list = {user_object, draw.pick(bits), no_id, no_id};
        const bool names_a_user = draw.one_in(2);
        if (names_a_user) {
            s.default_access_list.insert(s.default_access_list.end(),
                                         {named_user, 7, static_cast<std::uint16_t>(nobody), 0});
        }
        s.default_access_list.insert(s.default_access_list.end(),
                                     {group_object, draw.pick(bits), no_id, no_id});
        if (names_a_user) {
            s.default_access_list.insert(s.default_access_list.end(),
                                         {mask, draw.pick(bits), no_id, no_id});
        }
        s.default_access_list.insert(s.default_access_list.end(),
                                     {other, draw.pick(bits), no_id, no_id});
    }
    std::ostringstream text;
    text << "seed " << seed << ": " << s.runner->name << ", umask " << s.umask
         << (s.keep_old_files ? ", -k" : "") << "; entries";
    for (const auto& [name, data] : s.entries) {
        text << " " << name << "(" << data.size() << ")";
    }
    for (const auto& [name, existing] : s.existing) {
        // The kind is printed before the switch to octal and the owners after the switch back, so
        // only the mode is octal: 0644 appears as 644.
        text << "; " << name << ": kind " << existing.kind << " mode " << std::oct << existing.mode
             << std::dec << " owner " << existing.owner << ":" << existing.group
             << (existing.append_only ? " append-only" : "");
    }
    for (std::size_t at = 0; at + 1 < s.default_access_list.size(); at += 4) {
        text << (at == 0 ? "; default list" : "") << " " << s.default_access_list[at] << "="
             << s.default_access_list[at + 1];
    }
    s.description = text.str();
    return s;
}

// What the folder holds, by name (in upper case for the Windows program,
// whose names ignore case): enough to see any change.
struct Item {
    fs::file_type type;
    mode_t mode;
    uid_t owner;
    gid_t group;
    Bytes data;         // of a regular file
    std::string target; // of a link

    // Comparing every field lets check compare two snapshots with one expectation, so a changed
    // mode, owner or link target counts as much as changed data.
    friend bool operator==(const Item&, const Item&) = default;
};

std::string key_of(std::string name, bool windows)
{
    if (windows) {
        for (char& c : name) {
            // The cast to unsigned char is needed because toupper is undefined for the negative
            // values that a plain char may hold.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return name;
}

// lstat describes a link itself and not its target. Folders inside are not entered, so they are
// compared by type, mode and owners alone. The archive is part of the snapshot too.
std::map<std::string, Item> snapshot(const fs::path& folder, bool windows)
{
    std::map<std::string, Item> items;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        struct stat status {};
        EXPECT_EQ(lstat(entry.path().c_str(), &status), 0);
        Item item{entry.symlink_status().type(),
                  status.st_mode & 07777,
                  status.st_uid,
                  status.st_gid,
                  {},
                  {}};
        // Only regular files are read: opening a fifo for reading would wait for a writer that
        // never comes.
        if (item.type == fs::file_type::regular) {
            item.data = read_file(entry.path());
        } else if (item.type == fs::file_type::symlink) {
            item.target = fs::read_symlink(entry.path()).string();
        }
        items[key_of(entry.path().filename().string(), windows)] = item;
    }
    return items;
}

// The items come first and the folder's own restrictions last, because an append-only flag or a
// default access list set earlier would affect how the items themselves are made.
void make_situation(const fs::path& work, const Situation& s, FolderKind folder)
{
    fs::create_directory(work);
    write_file(work / "ZEMA_F", build_archive(sequential_layout(s.entries)));
    // The mode is set outright so that the umask of the test process has no say in whether another
    // user can read the archive.
    ASSERT_EQ(chmod((work / "ZEMA_F").c_str(), 0644), 0);
    for (const auto& [name, existing] : s.existing) {
        const fs::path at = work / name;
        switch (existing.kind) {
        case Existing::file:
            write_file(at, bytes_of("old " + name));
            break;
        case Existing::folder:
            fs::create_directory(at);
            break;
        case Existing::link:
            // From inside the work folder this leads to the OUTSIDE.M86 that PredictsTheRun writes
            // beside it, whose data is checked after the last seed.
            fs::create_symlink("../OUTSIDE.M86", at);
            break;
        case Existing::fifo:
            ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
            break;
        case Existing::archive_link:
            fs::create_hard_link(work / "ZEMA_F", at);
            continue; // the archive keeps its own mode and owner
        }
        // chmod follows links, so calling it on one would change OUTSIDE.M86. lchown below acts on
        // the link itself and needs no such exception.
        if (existing.kind != Existing::link) {
            ASSERT_EQ(chmod(at.c_str(), existing.kind == Existing::folder ? 0755 : existing.mode),
                      0);
        }
        ASSERT_EQ(lchown(at.c_str(), existing.owner, existing.group), 0);
        // The flag comes last, since the mode and owner of an append-only file can no longer be
        // changed.
        if (existing.append_only) {
            ASSERT_EQ(set_append_only(at, true), "");
        }
    }
    switch (folder) {
    case FolderKind::sticky:
        // In a sticky folder that belongs to daemon, a user who owns neither the folder nor a file
        // may remove or rename that file only with CAP_FOWNER. This is where the runner without it
        // differs from root.
        ASSERT_EQ(chmod(work.c_str(), 01777), 0);
        ASSERT_EQ(chown(work.c_str(), daemon_user, daemon_user), 0);
        break;
    case FolderKind::read_only:
        ASSERT_EQ(chmod(work.c_str(), 0555), 0);
        break;
    case FolderKind::default_access_list:
        ASSERT_EQ(chmod(work.c_str(), 0777), 0);
        ASSERT_EQ(set_default_access_list(work, s.default_access_list), "");
        break;
    case FolderKind::append_only:
        ASSERT_EQ(chmod(work.c_str(), 0777), 0);
        ASSERT_EQ(set_append_only(work, true), "");
        break;
    case FolderKind::set_group_id:
        // A new file gets the folder's group, daemon's, not the runner's.
        ASSERT_EQ(chown(work.c_str(), root_user, daemon_user), 0);
        ASSERT_EQ(chmod(work.c_str(), 02777), 0);
        break;
    case FolderKind::plain:
    case FolderKind::windows:
        ASSERT_EQ(chmod(work.c_str(), 0777), 0);
        break;
    }
}

// Clears every append-only flag, so that the folder can be removed.
void remove_situation(const fs::path& work)
{
    // The folder's flag goes first, as it forbids removing any entry, and then each file's. The
    // results are ignored because this runs for every kind of folder, also on file systems that
    // have no such flag.
    set_append_only(work, false);
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
        if (entry.symlink_status().type() == fs::file_type::regular) {
            set_append_only(entry.path(), false);
        }
    }
    fs::remove_all(work);
}

struct Row {
    std::string what;
    std::string name;
};

// The rows of a listing: what, in 20 columns, a space, the size in 5, a
// space, the position in 10, two spaces, the name. Nothing when the output
// is not a listing.
std::optional<std::vector<Row>> rows_of(const std::string& listing, bool windows)
{
    std::vector<std::string> lines;
    std::istringstream text(listing);
    for (std::string line; std::getline(text, line);) {
        if (windows && !line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    // The first line is the heading and the last one is not a row either, so a listing has at
    // least two lines and the loop below leaves out both ends.
    if (lines.size() < 2 || lines.front().rfind("what ", 0) != 0) {
        return std::nullopt;
    }
    std::vector<Row> rows;
    for (std::size_t at = 1; at + 1 < lines.size(); ++at) {
        const std::string& line = lines[at];
        // 20 + 1 + 5 + 1 + 10 + 2 = 39 columns come before the name. A shorter line means that the
        // output is not a listing.
        if (line.size() < 39) {
            return std::nullopt;
        }
        // Only the first word is kept, so a refusal becomes "refused:" without its reason, and
        // "not reached" is cut to "not", which the next lines restore.
        rows.push_back({line.substr(0, line.find(' ')), line.substr(39)});
        if (rows.back().what == "not") {
            rows.back().what = "not reached";
        }
    }
    return rows;
}

class ListingProperty : public ::testing::TestWithParam<FolderKind> {
  protected:
    // Why the machine cannot make this kind of folder, or nothing.
    std::string cannot_make(FolderKind folder) const
    {
        const bool windows = program_under_test().windows;
        // True when exactly one of the two holds: the Windows program takes only the windows
        // folder, and the other program takes every folder but that one.
        if (windows != (folder == FolderKind::windows)) {
            return windows ? "under wine, modes, owners and flags have no weight: the Windows "
                             "program meets names of its own"
                           : "names for the Windows program, run under wine";
        }
        if (geteuid() != 0) {
            return "needs root, to make other users' files and drop capabilities";
        }
        if (!windows && run_program({"setpriv", "--reuid=65534", "true"}, "/").exit_status != 0) {
            return "setpriv cannot run a command as another user here";
        }
        return "";
    }

    // Why the folder cannot give this kind of folder, or nothing.
    static std::string lacks(const fs::path& place, FolderKind folder)
    {
        // Tries the feature on a folder of its own and returns the system's error text. Kinds that
        // need neither the flag nor an access list give an empty string. The flag is cleared again
        // because the probe could not be removed with it.
        const fs::path probe = place / "probe";
        fs::create_directory(probe);
        std::string error;
        if (folder == FolderKind::append_only) {
            error = set_append_only(probe, true);
            set_append_only(probe, false);
        }
        if (folder == FolderKind::default_access_list) {
            error = set_default_access_list(probe, {user_object, 7, no_id, no_id, group_object, 5,
                                                    no_id, no_id, other, 5, no_id, no_id});
        }
        fs::remove_all(probe);
        return error;
    }

    // Where the cases are made: the scratch folder, or where its file system
    // has no append-only flag or access list (tmpfs before Linux 6.0 has no
    // such flag), an ext4 image on a loop device, mounted in a mount
    // namespace of this process's own, which goes with it. Why neither can be
    // had, or nothing.
    std::string find_place(FolderKind folder)
    {
        place_ = scratch_.path();
        const std::string scratch_lacks = lacks(place_, folder);
        if (scratch_lacks.empty()) {
            return "";
        }
        const std::string why =
            "the scratch folder's file system takes no " +
            std::string(folder == FolderKind::append_only ? "append-only flag" : "access list") +
            " (" + scratch_lacks + ")";
        if (const std::string missing =
                missing_tools({"mkfs.ext4", "mount", "losetup"}, "e2fsprogs, util-linux");
            !missing.empty()) {
            return why + ", and " + missing;
        }
        // Making every mount private keeps the image's mount from spreading to the rest of the
        // system. Programs started afterwards inherit the namespace and so see the mounted folder.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return why + ", and no mount namespace of its own: " + std::strerror(errno);
        }
        const fs::path image = scratch_.path() / "ext4.img";
        {
            std::ofstream(image.string()).flush();
        }
        // The file must exist before it can be resized, hence the empty stream above. It becomes
        // 67108864 bytes long.
        fs::resize_file(image, std::uintmax_t{64} << 20);
        const fs::path mounted = scratch_.path() / "ext4";
        fs::create_directory(mounted);
        const ProgramRun made = run_program({"mkfs.ext4", "-q", "-F", image.string()}, "/");
        const ProgramRun mounting =
            run_program({"mount", "-o", "loop", image.string(), mounted.string()}, "/");
        if (made.exit_status != 0 || mounting.exit_status != 0) {
            return why +
                   ", and an ext4 image cannot be mounted on a loop device here: " + made.err +
                   mounting.err;
        }
        // Set only once the mount has succeeded, so the destructor unmounts nothing that was never
        // mounted. The new place is then probed in turn, as it may lack the feature as well.
        mounted_ = mounted;
        place_ = mounted;
        return lacks(place_, folder);
    }

    ~ListingProperty() override
    {
        // The destructor's body runs before the members are destroyed, so the image is detached
        // before scratch_ removes the folder that holds its mount point.
        if (!mounted_.empty()) {
            umount2(mounted_.c_str(), MNT_DETACH);
        }
    }

    // The program, or a copy of it that another user may start.
    std::vector<std::string> command(const Situation& s) const
    {
        // For nobody and umask 077 this gives setpriv with its options, then sh -c 'umask 077;
        // exec "$@"' sh, then the program. The second sh becomes $0, so the program starts at $1,
        // and exec makes the exit status the program's own.
        std::vector<std::string> command = s.runner->wrapper;
        command.insert(command.end(),
                       {"sh", "-c", std::string("umask ") + s.umask + "; exec \"$@\"", "sh"});
        if (s.runner->other_user) {
            command.push_back(other_users_copy_.string());
        } else {
            command.insert(command.end(), program_under_test().command.begin(),
                           program_under_test().command.end());
        }
        if (s.keep_old_files) {
            command.push_back("-k");
        }
        return command;
    }

    void check(const Situation& s, FolderKind folder);

    ScratchDir scratch_;
    fs::path place_;   // where each case's folder is made
    fs::path mounted_; // the ext4 image's mount point, if there is one
    fs::path other_users_copy_;
};

// One situation: the listing, then the run, compared.
void ListingProperty::check(const Situation& s, FolderKind folder)
{
    const bool windows = program_under_test().windows;
    const fs::path work = place_ / "work";
    make_situation(work, s, folder);
    const std::map<std::string, Item> before = snapshot(work, windows);
    std::vector<std::string> listing = command(s);
    listing.push_back("--list");
    const ProgramRun listed = run_program(listing, work);
    EXPECT_EQ(snapshot(work, windows), before) << "the listing changed the folder";
    const ProgramRun extracted = run_program(command(s), work);
    const std::map<std::string, Item> after = snapshot(work, windows);
    // Removed before the comparisons, since a failed assertion returns at once and the next seed
    // uses the same folder name.
    remove_situation(work);

    const std::optional<std::vector<Row>> rows = rows_of(listed.out, windows);
    ASSERT_TRUE(rows) << listed.out;
    EXPECT_EQ(extracted.exit_status, listed.exit_status) << listed.out << extracted.out;
    // What the run prints, writes and finds, as the rows say.
    std::vector<std::string> lines;
    std::map<std::string, Bytes> written; // the last data written under each name
    std::set<std::string> present;        // what has a name when its entry comes
    for (const auto& [name, item] : before) {
        present.insert(name);
    }
    for (std::size_t at = 0; at < rows->size(); ++at) {
        const Row& row = (*rows)[at];
        const std::string key = key_of(row.name, windows);
        const bool writes =
            row.what == "extract" || row.what == "replace" || row.what == "superseded";
        // A refused entry is announced by the run before it fails, so it has a line although
        // nothing is written. Rows such as "keep" and "not reached" have none.
        if (writes || row.what.starts_with("refused:")) {
            lines.push_back("extract : " + row.name);
        }
        if (row.what == "extract") {
            EXPECT_FALSE(present.contains(key)) << row.name << " is there: no new file";
        }
        if (row.what == "replace" || row.what == "keep") {
            EXPECT_TRUE(present.contains(key)) << row.name << " is not there";
        }
        // Later rows see the names that earlier ones wrote. If two rows write A.M86, the data of
        // the second replaces that of the first in written, and only that is expected in the
        // folder.
        if (writes) {
            present.insert(key);
            written[key] = s.entries[at].second;
        }
    }
    if (listed.exit_status == documented_status(Outcome::done)) {
        lines.push_back("done.");
    }
    EXPECT_EQ(extracted.out, output_lines(lines)) << listed.out;
    std::set<std::string> names_after;
    for (const auto& [name, item] : after) {
        names_after.insert(name);
        SCOPED_TRACE(name);
        // A written file is compared by type and data only. Anything else must match its earlier
        // snapshot in every field, which also covers the archive.
        if (written.contains(name)) {
            EXPECT_EQ(item.type, fs::file_type::regular);
            EXPECT_EQ(item.data, written.at(name));
        } else {
            ASSERT_TRUE(before.contains(name)) << "nothing else is left in the folder";
            EXPECT_EQ(item, before.at(name)) << "left as it was";
        }
    }
    // The loop above finds names that should not be there. This finds those that are missing.
    EXPECT_EQ(names_after, present) << "every name the rows write is there";
}

TEST_P(ListingProperty, PredictsTheRun)
{
    const FolderKind folder = GetParam();
    if (const std::string missing = cannot_make(folder); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    if (const std::string missing = find_place(folder); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const bool windows = folder == FolderKind::windows;
    // Mode 0711 lets another user pass through to the work folder and to the copy of the program
    // without listing what is on the way.
    for (const fs::path& folder_on_the_way : {scratch_.path(), place_}) {
        fs::permissions(folder_on_the_way,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    if (!windows) {
        // The program's path must be the last element of its command. The copy is made once and
        // serves every seed.
        other_users_copy_ = scratch_.path() / "zema-extract";
        fs::copy_file(program_under_test().command.back(), other_users_copy_);
    }
    write_file(place_ / "OUTSIDE.M86", bytes_of("outside"));
    // Each case costs two runs: wine's, and the sanitizers' start, are slow.
    const unsigned seeds = windows ? 32 : program_under_test().sanitized ? 100 : 400;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        // The folder adds 0 to 6 and seeds lie 7919 apart, so no two cases share a seed. Seed 2
        // with default_access_list gives 2 * 7919 + 2 = 15840, the number that the description
        // shows.
        const Situation s = draw_situation(seed * 7919 + static_cast<unsigned>(folder), folder);
        SCOPED_TRACE(s.description);
        check(s, folder);
        // A fatal failure inside check returns from check alone, so the loop has to be stopped
        // here.
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_EQ(read_file(place_ / "OUTSIDE.M86"), bytes_of("outside"));
}

std::string folder_name(const ::testing::TestParamInfo<FolderKind>& info)
{
    // GoogleTest accepts only letters, digits and underscores in these names, which the strings in
    // name_of must keep to, without repeating one.
    return name_of(info.param);
}

INSTANTIATE_TEST_SUITE_P(EachFolder, ListingProperty,
                         ::testing::Values(FolderKind::plain, FolderKind::sticky,
                                           FolderKind::default_access_list, FolderKind::append_only,
                                           FolderKind::read_only, FolderKind::windows,
                                           FolderKind::set_group_id),
                         folder_name);

} // namespace
} // namespace zema::test
