// The disks that users extract onto from Windows' world: a USB stick's exFAT
// and a dual-boot machine's NTFS partition, both of which ignore letter
// case, mounted through their FUSE drivers on loop images; and disks of
// types the program does not know that keep letter case: NTFS through FUSE
// without ignore_case, and the kernel's overlayfs. The run learns what it
// needs of each from the system, and the listing says what it cannot know.
// A replacement's data reaches the disk before its rename, though the
// daemon gets no syncfs.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fuse.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

struct Disk {
    const char* name;
    std::vector<std::string> tools;
    const char* packages;
    // Makes the image, sh's $1, and mounts it on $2; $3 is a file for the
    // loop device's name, when there is one.
    const char* mount;
    bool hard_links;
    // Its driver gives each spelling of a name an inode number of its own.
    bool identity_per_spelling;
    // It keeps each file's owner, mode and user attributes.
    bool keeps_owners = false;
};

const Disk disks[] = {
    {"exFAT",
     {"mkfs.exfat", "mount.exfat-fuse", "losetup"},
     "exfatprogs, exfat-fuse, util-linux",
     R"(truncate -s 64M "$1" && mkfs.exfat "$1" >/dev/null && device=$(losetup -f --show "$1") &&
        echo "$device" >"$3" && mount.exfat-fuse "$device" "$2" 2>/dev/null)",
     false,
     true},
    {"NTFS",
     {"mkntfs", "lowntfs-3g"},
     "ntfs-3g",
     R"(truncate -s 64M "$1" && mkntfs -F -Q "$1" >/dev/null 2>&1 &&
        lowntfs-3g -o ignore_case "$1" "$2")",
     true,
     false},
};

const Disk case_sensitive_disks[] = {
    {"NTFS",
     {"mkntfs", "lowntfs-3g"},
     "ntfs-3g",
     R"(truncate -s 64M "$1" && mkntfs -F -Q "$1" >/dev/null 2>&1 && lowntfs-3g "$1" "$2")",
     true,
     false},
    {"overlayfs",
     {},
     "",
     R"(mkdir "$1.lower" "$1.upper" "$1.work" &&
        mount -t overlay overlay -o "lowerdir=$1.lower,upperdir=$1.upper,workdir=$1.work" "$2")",
     true,
     false,
     true},
};

void PrintTo(const Disk& disk, std::ostream* os)
{
    *os << disk.name;
}

// The work folder is the disk's root while the test runs.
class MountedDisk : public Extraction, public ::testing::WithParamInterface<Disk> {
  protected:
    void SetUp() override
    {
        Extraction::SetUp();
        if (program_under_test().windows) {
            GTEST_SKIP() << "the disk is mounted for the native program";
        }
        if (geteuid() != 0) {
            GTEST_SKIP() << "a loop device and a FUSE mount need root here";
        }
        if (const std::string missing = missing_tools(GetParam().tools, GetParam().packages);
            !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        const ProgramRun mounted =
            run_program({"sh", "-c", GetParam().mount, "sh", (image_.path() / "disk.img").string(),
                         work().string(), (image_.path() / "device").string()},
                        "/");
        if (mounted.exit_status != 0) {
            tear_down_disk();
            GTEST_SKIP() << "this host cannot mount a " << GetParam().name
                         << " image through FUSE (no /dev/fuse or loop devices?): " << mounted.err;
        }
        mounted_ = true;
    }

    // Runs the program under test in the folder.
    ProgramRun run_in(const fs::path& folder, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = program_under_test().command;
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(command, folder);
    }

    void TearDown() override
    {
        tear_down_disk();
        Extraction::TearDown();
    }

    // The daemon that this test's mount started: the one process whose
    // arguments name the work folder, its mount point. 0 when there is not
    // exactly one.
    pid_t daemon_pid() const
    {
        pid_t found = 0;
        for (const fs::directory_entry& process : fs::directory_iterator("/proc")) {
            const std::string pid = process.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            // A process may end while it is read: its arguments then read as none.
            char read_arguments[4096];
            const int file = open((process.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t got = file < 0 ? -1 : read(file, read_arguments, sizeof read_arguments);
            if (file >= 0) {
                close(file);
            }
            const std::string arguments(read_arguments,
                                        got > 0 ? static_cast<std::size_t>(got) : 0);
            for (std::size_t at = 0, end; (end = arguments.find('\0', at)) != std::string::npos;
                 at = end + 1) {
                if (arguments.compare(at, end - at, work().string()) == 0) {
                    if (found != 0) {
                        return 0;
                    }
                    found = static_cast<pid_t>(std::stol(pid));
                    break;
                }
            }
        }
        return found;
    }

    // R0.M86 to R3.M86, each over an old file of its name: the archive, and
    // the old files written to the disk.
    using Entries = std::vector<std::pair<std::string, Bytes>>;
    Entries replace_four()
    {
        Entries entries;
        for (int i = 0; i < 4; ++i) {
            const std::string name = "R" + std::to_string(i) + ".M86";
            entries.emplace_back(name, filled(3000 + static_cast<std::size_t>(i), 1));
            write_file(work() / name, old);
        }
        write_archive(build_archive(sequential_layout(entries)));
        return entries;
    }

    const Bytes old = filled(900, 9);

  private:
    void tear_down_disk()
    {
        run_program(
            {"sh", "-c",
             R"sh(umount "$1" 2>/dev/null; [ -s "$2" ] && losetup -d "$(cat "$2")"; exit 0)sh",
             "sh", work().string(), (image_.path() / "device").string()},
            "/");
        mounted_ = false;
    }

    ScratchDir image_;
    bool mounted_ = false;
};

class FoldingDisk : public MountedDisk {};
class CaseSensitiveDisk : public MountedDisk {};

Bytes data_of(const char* name)
{
    const std::string text = std::string("data of ") + name + "\n";
    return Bytes(text.begin(), text.end());
}

// The first word of each entry's line of a listing: the lines between its
// header and its summary.
std::vector<std::string> listed_whats(const std::string& listing)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(listing.substr(at, end - at));
    }
    std::vector<std::string> whats;
    for (std::size_t line = 1; line + 1 < lines.size(); ++line) {
        whats.push_back(lines[line].substr(0, lines[line].find(' ')));
    }
    return whats;
}

TEST_P(FoldingDisk, TheArchiveInAnotherLetterCaseIsNeverWrittenOver)
{
    const Bytes archive = build_archive(
        sequential_layout({{"SONG.M86", data_of("SONG.M86")}, {"B.M86", data_of("B.M86")}}));
    struct Case {
        const char* what;
        const char* link; // a hard link of ZEMA_F, or nothing: the archive is song.m86
        const char* argument;
    };
    const Case cases[] = {
        {"the archive, song.m86", nullptr, "song.m86"},
        {"a hard link of the archive, song.m86", "song.m86", "ZEMA_F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link != nullptr && !GetParam().hard_links) {
            continue;
        }
        clear_work(Keep::nothing);
        write_file(work() / (c.link != nullptr ? "ZEMA_F" : c.argument), archive);
        if (c.link != nullptr) {
            fs::create_hard_link(work() / "ZEMA_F", work() / c.link);
        }
        // Where each spelling has an inode of its own, whether SONG.M86 is the
        // archive depends on the letter case, which only a write can learn.
        const ProgramRun listed = run({"--list", c.argument});
        const bool by_name = GetParam().identity_per_spelling && c.link == nullptr;
        EXPECT_EQ(
            listed_whats(listed.out),
            (std::vector<std::string>{by_name ? "refused:archive?" : "refused:archive", "not"}));
        EXPECT_EQ(listed.exit_status, 2);
        const ProgramRun result = run({c.argument});
        EXPECT_EQ(result.out, "extract : SONG.M86\n");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(read_file(work() / "song.m86"), archive);
        EXPECT_FALSE(fs::exists(work() / "B.M86"));
    }
}

// An old file whose name differs in letter case is the entry's file: it is
// replaced in place, leaving no second file, as the listing says; two
// entries of such names write one file; and a second run replaces all. The
// listing cannot learn the letter case of a FUSE disk without writing: it
// takes the names as one file, and marks the rows that depend on it.
TEST_P(FoldingDisk, ANameInAnotherLetterCaseIsOneFile)
{
    const Bytes archive = build_archive(sequential_layout(
        {{"A.M86", data_of("A.M86")}, {"a.M86", data_of("a.M86")}, {"X.M86", data_of("X.M86")}}));
    ScratchDir elsewhere;
    write_file(elsewhere.path() / "ZEMA_F", archive);
    struct Case {
        const char* what;
        fs::path folder;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"beside the archive", work(), {}},
        {"in a folder of the disk, the archive elsewhere",
         work() / "SUB",
         {"-C", (work() / "SUB").string(), (elsewhere.path() / "ZEMA_F").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        fs::create_directory(c.folder);
        if (c.arguments.empty()) {
            write_archive(archive);
        }
        write_file(c.folder / "x.M86", data_of("the old x.M86"));
        std::vector<std::string> listing = c.arguments;
        listing.insert(listing.begin(), "--list");
        const std::vector<std::string> first = {"superseded?", "replace?", "replace"};
        const std::vector<std::string> again = {"superseded?", "replace?", "unchanged"};
        for (const auto& whats : {first, again}) {
            const ProgramRun listed = run(listing);
            EXPECT_EQ(listed_whats(listed.out), whats);
            EXPECT_EQ(listed.exit_status, 0);
            const ProgramRun result = run(c.arguments);
            EXPECT_EQ(result.out, "extract : A.M86\nextract : a.M86\nextract : X.M86\ndone.\n");
            EXPECT_EQ(result.exit_status, 0);
            const std::vector<std::string> names = names_in(c.folder);
            ASSERT_EQ(names.size(), c.arguments.empty() ? 3u : 2u)
                << "one file for each name, whatever its letter case";
            EXPECT_EQ(read_file(c.folder / "A.M86"), data_of("a.M86"));
            EXPECT_EQ(read_file(c.folder / "X.M86"), data_of("X.M86"));
        }
    }
}

// The archive reached through another spelling of its folder is the
// archive still, though exfat-fuse gives each spelling an inode of its own:
// renaming over it would lose it.
TEST_P(FoldingDisk, TheArchiveThroughAnotherSpellingOfItsFolderIsRefused)
{
    const Bytes archive = build_archive(sequential_layout(
        {{"OTHER.M86", data_of("OTHER.M86")}, {"GAME.M86", data_of("GAME.M86")}}));
    struct Case {
        const char* folder; // where the program starts, in the work folder
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {".", {"-C", "DIR", "dir/GAME.M86"}},
        {"DIR", {"-C", ".", "../dir/GAME.M86"}},
        {"dir", {"-C", "../DIR", "GAME.M86"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + (" " + c.arguments[1]) + " " + c.arguments[2]);
        clear_work(Keep::nothing);
        fs::create_directory(work() / "dir");
        write_file(work() / "dir" / "GAME.M86", archive);
        std::vector<std::string> listing = c.arguments;
        listing.insert(listing.begin(), "--list");
        const ProgramRun listed = run_in(work() / c.folder, listing);
        EXPECT_EQ(listed_whats(listed.out),
                  (std::vector<std::string>{"extract", GetParam().identity_per_spelling
                                                           ? "refused:archive?"
                                                           : "refused:archive"}));
        EXPECT_EQ(listed.exit_status, 2);
        const ProgramRun result = run_in(work() / c.folder, c.arguments);
        EXPECT_EQ(result.out, "extract : OTHER.M86\nextract : GAME.M86\n");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_NE(result.err.find("refused (archive)"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(work() / "dir" / "GAME.M86"), archive);
        EXPECT_EQ(read_file(work() / "dir" / "OTHER.M86"), data_of("OTHER.M86"));
    }
}

// A disk that folds letter case is one that Windows reads too: a name that
// Windows cannot open is refused there, as the listing says, before any
// file is made of it.
TEST_P(FoldingDisk, ANameThatWindowsCannotOpenIsRefused)
{
    write_archive(build_archive(
        sequential_layout({{"A.M86", data_of("A.M86")}, {"q?.M86", data_of("q?.M86")}})));
    const ProgramRun listed = run({"--list"});
    EXPECT_EQ(listed_whats(listed.out), (std::vector<std::string>{"extract", "refused:path?"}));
    EXPECT_EQ(listed.exit_status, 2);
    const ProgramRun result = run();
    EXPECT_EQ(result.out, "extract : A.M86\nextract : q?.M86\n");
    EXPECT_NE(result.err.find("q?.M86: cannot create: refused (path)"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(names_in(work()).size(), 2u) << "A.M86 and ZEMA_F";
}

// On NTFS a file that Windows wrote has an 8.3 DOS name beside its long
// one, which ntfs-3g shows as an attribute and under which it finds the
// file: an entry of that name would write the user's file of another name.
TEST_P(FoldingDisk, AnEntryNamedAsAFilesDosNameIsRefusedAsAnAlias)
{
    if (!GetParam().hard_links) {
        GTEST_SKIP() << "exFAT keeps no DOS names";
    }
    write_archive(build_archive(sequential_layout({{"LONGNA~1.M86", data_of("LONGNA~1.M86")}})));
    write_file(work() / "LONGNAMES.M86", data_of("the user's LONGNAMES.M86"));
    ASSERT_EQ(
        setxattr((work() / "LONGNAMES.M86").c_str(), "system.ntfs_dos_name", "LONGNA~1.M86", 12, 0),
        0);
    const ProgramRun listed = run({"--list"});
    EXPECT_EQ(listed_whats(listed.out), (std::vector<std::string>{"refused:alias"}));
    EXPECT_EQ(listed.exit_status, 2);
    const ProgramRun result = run();
    EXPECT_EQ(result.out, "extract : LONGNA~1.M86\n");
    EXPECT_NE(result.err.find("cannot replace: refused (alias)"), std::string::npos) << result.err;
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(read_file(work() / "LONGNAMES.M86"), data_of("the user's LONGNAMES.M86"));
    EXPECT_EQ(names_in(work()).size(), 2u) << "LONGNAMES.M86 and ZEMA_F";
}

// A folder whose letter case cannot be asked of a name it holds, the disk's
// root given to -C with the archive elsewhere, is listed as if names of
// other letter cases were two files, and the summary says it is not known.
TEST_P(FoldingDisk, TheListingSaysWhenItCannotKnowTheLetterCase)
{
    ScratchDir elsewhere;
    write_file(elsewhere.path() / "ZEMA_F",
               build_archive(sequential_layout({{"A.M86", data_of("A.M86")}})));
    const ProgramRun listed =
        run({"--list", "-C", work().string(), (elsewhere.path() / "ZEMA_F").string()});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_NE(listed.out.find("0 not reached; whether letter case tells names apart here is not "
                              "known\n"),
              std::string::npos)
        << listed.out;
}

// Sets an old file's owner, mode and a user attribute, where the disk
// keeps them.
void make_old_file(const Disk& disk, const fs::path& path, const Bytes& data, uid_t owner,
                   mode_t mode, bool with_attribute)
{
    write_file(path, data);
    if (!disk.keeps_owners) {
        return;
    }
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    if (with_attribute) {
        ASSERT_EQ(setxattr(path.c_str(), "user.note", "kept", 4, 0), 0);
    }
}

// Two names of one letter case each are two files on a disk that keeps
// letter case, whatever else looks alike: a hard link of the archive in the
// other case, or a sibling folder of the other case. Each gets its own new
// data and keeps its own owner, mode and attributes.
TEST_P(CaseSensitiveDisk, TwoNamesThatDifferInLetterCaseStayTwoFiles)
{
    const Bytes archive = build_archive(
        sequential_layout({{"X.M86", data_of("X.M86")}, {"x.M86", data_of("x.M86")}}));
    ScratchDir elsewhere;
    write_file(elsewhere.path() / "ZEMA_F", archive);
    struct Case {
        const char* what;
        fs::path folder;
        std::vector<std::string> arguments;
        // The listing's words where the disk's type is not known, unless told.
        std::vector<std::string> listed;
        std::vector<std::string> listed_by_the_kernel;
    };
    const std::vector<std::string> unknown = {"superseded?", "replace"};
    const std::vector<std::string> two_files = {"replace", "replace"};
    const Case cases[] = {
        {"beside the archive and a copy of it in the other letter case, of the same times",
         work(),
         {},
         unknown,
         two_files},
        {"beside the archive and a hard link of it in the other letter case",
         work(),
         {},
         unknown,
         unknown},
        {"in a folder beside a folder of its name in the other letter case",
         work() / "out",
         {"-C", (work() / "out").string(), (elsewhere.path() / "ZEMA_F").string()},
         unknown,
         two_files},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        if (c.arguments.empty()) {
            write_archive(archive);
            if (c.listed_by_the_kernel == unknown) {
                fs::create_hard_link(work() / "ZEMA_F", work() / "zema_f");
            } else {
                // One touch gives both the same times, within the clock's tick.
                write_file(work() / "zema_f", archive);
                ASSERT_EQ(run_program({"touch", "-d", "@1700000000", "ZEMA_F", "zema_f"}, work())
                              .exit_status,
                          0);
            }
        } else {
            fs::create_directory(work() / "out");
            fs::create_directory(work() / "OUT");
        }
        make_old_file(GetParam(), c.folder / "X.M86", data_of("the old X.M86"), 65534, 0600, true);
        make_old_file(GetParam(), c.folder / "x.M86", data_of("the old x.M86"), 0, 0644, false);
        std::vector<std::string> listing = c.arguments;
        listing.insert(listing.begin(), "--list");
        const ProgramRun listed = run(listing);
        EXPECT_EQ(listed_whats(listed.out),
                  GetParam().keeps_owners ? c.listed_by_the_kernel : c.listed);
        EXPECT_EQ(listed.exit_status, 0);
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.out, "extract : X.M86\nextract : x.M86\ndone.\n");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(c.folder / "X.M86"), data_of("X.M86"));
        EXPECT_EQ(read_file(c.folder / "x.M86"), data_of("x.M86"));
        EXPECT_EQ(names_in(c.folder).size(), c.arguments.empty() ? 4u : 2u);
        if (GetParam().keeps_owners) {
            struct stat upper;
            struct stat lower;
            ASSERT_EQ(stat((c.folder / "X.M86").c_str(), &upper), 0);
            ASSERT_EQ(stat((c.folder / "x.M86").c_str(), &lower), 0);
            EXPECT_EQ(upper.st_uid, 65534u);
            EXPECT_EQ(upper.st_mode & 07777, 0600u);
            EXPECT_EQ(lower.st_uid, 0u);
            EXPECT_EQ(lower.st_mode & 07777, 0644u);
            char value[8];
            EXPECT_EQ(getxattr((c.folder / "X.M86").c_str(), "user.note", value, sizeof value), 4);
            EXPECT_LT(getxattr((c.folder / "x.M86").c_str(), "user.note", value, sizeof value), 0);
        }
    }
}

// What a FUSE daemon did, as strace -f -xx -s 8 -e trace=read,fsync,fdatasync
// shows it: the requests it read of the kinds that matter here, and the
// flushes of its device, in order. A request is a read whose first four
// bytes, the request's length, are the count that the read returned; the
// next four are its opcode.
enum class DaemonStep {
    write,        // a file's data (FUSE_WRITE)
    file_flush,   // a file's fsync or fdatasync (FUSE_FSYNC)
    rename,       // FUSE_RENAME or FUSE_RENAME2
    device_flush, // the daemon's own fsync or fdatasync
};

std::vector<DaemonStep> daemon_steps(const std::string& trace)
{
    std::vector<DaemonStep> steps;
    for (std::size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = trace.substr(at, end - at);
        const std::size_t call_at = line.find_first_not_of(' ', line.find(' ')); // after the thread
        const std::size_t result_at = line.rfind(" = ");
        if (call_at == std::string::npos || result_at == std::string::npos) {
            continue; // unfinished, or the detach
        }
        const bool resumed = line.compare(call_at, 5, "<... ") == 0;
        const std::size_t name_at = resumed ? call_at + 5 : call_at;
        const std::string call =
            line.substr(name_at, line.find(resumed ? ' ' : '(', name_at) - name_at);
        const long result = std::strtol(line.c_str() + result_at + 3, nullptr, 10);
        if ((call == "fsync" || call == "fdatasync") && result == 0) {
            steps.push_back(DaemonStep::device_flush);
            continue;
        }
        const std::size_t data_at = line.find("\"\\x");
        if (call != "read" || data_at == std::string::npos || data_at > result_at) {
            continue;
        }
        std::uint8_t header[8];
        std::size_t got = 0;
        for (std::size_t hex = data_at + 1; got < sizeof header && line.compare(hex, 2, "\\x") == 0;
             hex += 4) {
            header[got++] =
                static_cast<std::uint8_t>(std::stoul(line.substr(hex + 2, 2), nullptr, 16));
        }
        const auto word = [&](std::size_t from) {
            return static_cast<long>(
                std::uint32_t{header[from]} | std::uint32_t{header[from + 1]} << 8 |
                std::uint32_t{header[from + 2]} << 16 | std::uint32_t{header[from + 3]} << 24);
        };
        if (got < sizeof header || word(0) != result) {
            continue;
        }
        if (word(4) == FUSE_WRITE) {
            steps.push_back(DaemonStep::write);
        } else if (word(4) == FUSE_FSYNC) {
            steps.push_back(DaemonStep::file_flush);
        } else if (word(4) == FUSE_RENAME || word(4) == FUSE_RENAME2) {
            steps.push_back(DaemonStep::rename);
        }
    }
    return steps;
}

// The kernel passes no syncfs to the daemon, which holds the disk: each of
// the batch's files is asked to flush, and each replacement's rename
// reaches the daemon only once the daemon has flushed its device after the
// last data it was given. strace watches the daemon while the program
// replaces four old files, in one batch.
TEST_P(FoldingDisk, EachRenameReachesTheDaemonAfterItsDataIsFlushed)
{
    if (const std::string missing = cannot_trace(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const pid_t daemon = daemon_pid();
    ASSERT_NE(daemon, 0) << "no one process has the mount point among its arguments";
    const Entries entries = replace_four();
    // The tracer is attached before the program starts, and detached by
    // SIGINT once it has ended.
    const std::string script = R"sh(
        daemon=$1 trace=$2
        shift 2
        strace -f -xx -s 8 -e trace=read,fsync,fdatasync -o "$trace" -p "$daemon" 2>"$trace.log" &
        tracer=$!
        until grep -qs attached "$trace.log" || ! kill -0 "$tracer" 2>/dev/null; do sleep 0.01; done
        "$@"
        status=$?
        kill -INT "$tracer"
        wait "$tracer"
        exit "$status"
    )sh";
    ScratchDir scratch;
    const fs::path trace = scratch.path() / "trace";
    const ProgramRun result =
        run({}, {}, {"bash", "-c", script, "bash", std::to_string(daemon), trace.string()});
    EXPECT_EQ(result.exit_status, 0);
    for (const auto& [name, data] : entries) {
        EXPECT_EQ(read_file(work() / name), data) << name;
    }
    const Bytes traced = read_file(trace);
    const std::vector<DaemonStep> steps = daemon_steps(std::string(traced.begin(), traced.end()));
    std::size_t writes = 0, files_flushed = 0, renames = 0, renames_before_a_flush = 0;
    bool unflushed = false;
    for (const DaemonStep step : steps) {
        writes += step == DaemonStep::write;
        files_flushed += step == DaemonStep::file_flush && renames == 0;
        renames += step == DaemonStep::rename;
        renames_before_a_flush += step == DaemonStep::rename && unflushed;
        unflushed = step == DaemonStep::write || (unflushed && step != DaemonStep::device_flush);
    }
    EXPECT_GE(writes, entries.size());
    EXPECT_EQ(files_flushed, entries.size()) << "files asked to flush before the first rename";
    EXPECT_EQ(renames, entries.size());
    EXPECT_EQ(renames_before_a_flush, 0u)
        << "renames that reached the daemon with data it had not flushed";
}

// There each file is flushed by itself, and the second one's flush fails:
// every entry of the batch keeps its old file, the first entry's line tells
// the failure, and no temporary file is left.
TEST_P(FoldingDisk, AFailedFlushOfOneFileFailsEveryEntryOfItsBatch)
{
    if (const std::string missing = cannot_trace(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Entries entries = replace_four();
    const ProgramRun result =
        run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                            {"strace", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                             "inject=fdatasync:error=EIO:when=2"});
    EXPECT_EQ(result.out, output_lines({"extract : R0.M86", "extract : R1.M86", "extract : R2.M86",
                                        "extract : R3.M86", write_failed}));
    EXPECT_EQ(result.err, "zema-extract: R0.M86: cannot write: Input/output error\n");
    EXPECT_EQ(result.exit_status, 2);
    for (const auto& [name, data] : entries) {
        EXPECT_EQ(read_file(work() / name), old) << name;
    }
    EXPECT_EQ(names_in(work()).size(), entries.size() + 1) << "the entries' files and ZEMA_F";
}

const Disk modeless_disks[] = {
    {"exFAT_fmask_0022",
     {"mkfs.exfat", "mount.exfat-fuse", "losetup"},
     "exfatprogs, exfat-fuse, util-linux",
     R"(truncate -s 64M "$1" && mkfs.exfat "$1" >/dev/null && device=$(losetup -f --show "$1") &&
        echo "$device" >"$3" && mount.exfat-fuse -o dmask=0000,fmask=0022 "$device" "$2" 2>/dev/null)",
     false,
     true},
};

class ModelessDisk : public MountedDisk {};

// A disk that keeps no modes shows the run's own new file with the mount's
// owner and masks, here root's and 0755, which another user may not write
// again: the listing cannot foresee that, and marks the row that depends on
// it, where the run refuses.
TEST_P(ModelessDisk, TheListingSaysWhatDependsOnTheModeOfANewFile)
{
    write_archive(
        build_archive(sequential_layout({{"A.M86", data_of("A.M86")}, {"A.M86", data_of("a")}})));
    fs::permissions(work().parent_path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ScratchDir copy;
    fs::permissions(copy.path(), fs::perms::owner_all | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(program_under_test().command.back(), copy.path() / "zema-extract");
    const auto as_nobody = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"setpriv",
                                            "--reuid=65534",
                                            "--regid=65534",
                                            "--clear-groups",
                                            "--",
                                            (copy.path() / "zema-extract").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(command, work());
    };
    const ProgramRun listed = as_nobody({"--list"});
    EXPECT_EQ(listed_whats(listed.out), (std::vector<std::string>{"superseded", "replace?"}));
    EXPECT_NE(listed.out.find("; the mode that this disk gives a new file is not known\n"),
              std::string::npos)
        << listed.out;
    const ProgramRun result = as_nobody({});
    EXPECT_EQ(result.out, "extract : A.M86\nextract : A.M86\n");
    EXPECT_EQ(result.err, "zema-extract: A.M86: cannot replace: Permission denied\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(read_file(work() / "A.M86"), data_of("A.M86"));
}

std::string name_of(const ::testing::TestParamInfo<Disk>& disk)
{
    return disk.param.name;
}

INSTANTIATE_TEST_SUITE_P(EachDisk, FoldingDisk, ::testing::ValuesIn(disks), name_of);
INSTANTIATE_TEST_SUITE_P(EachDisk, CaseSensitiveDisk, ::testing::ValuesIn(case_sensitive_disks),
                         name_of);
INSTANTIATE_TEST_SUITE_P(EachDisk, ModelessDisk, ::testing::ValuesIn(modeless_disks), name_of);

} // namespace
} // namespace zema::test
