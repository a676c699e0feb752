// The program beside what the folder already holds, and with a standard
// output that fails. Whatever has an entry's name before the run is the
// user's data: it is replaced only by the entry's complete file, or left as
// it was; nothing it points to is ever opened.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// The wrapped command may write at most bytes to any file: a write past that
// fails with EFBIG where SIGXFSZ is ignored, by the caller (which works for
// wine too) or by the program itself.
std::vector<std::string> file_size_limit(std::size_t bytes, bool caller_ignores_sigxfsz)
{
    const std::string limit = "prlimit --fsize=" + std::to_string(bytes) + " \"$@\"";
    return {"sh", "-c", caller_ignores_sigxfsz ? "trap '' XFSZ; exec " + limit : "exec " + limit,
            "sh"};
}

// A program that opened a FIFO for writing would wait for a reader forever.
const std::vector<std::string> time_limit = {"timeout", "60"};

constexpr const char* name = "X.M86";

class ExistingFiles : public Extraction {
  protected:
    fs::path target() const { return work() / name; }
};

TEST_F(ExistingFiles, AreReplacedAsAWholeAndNeverOpened)
{
    struct Case {
        const char* what = "";
        std::function<void(const fs::path&)> make = nullptr;
        bool needs_root = false;
        // wine moves a file only over a file or a link to one or to nothing;
        // over a FIFO, a socket or a device the run stops, the file not
        // moved into place, and leaves what was there as it was.
        bool wine_keeps_it = false;
    };
    const Case cases[] = {
        {.what = "a file", .make = [](const fs::path& at) { write_file(at, filled(500, 9)); }},
        // The fixture checks that the sentinel it points to is unchanged.
        {.what = "a link to a file outside",
         .make = [](const fs::path& at) { fs::create_symlink("../S.M86", at); }},
        // And that nothing appears beside the work folder.
        {.what = "a dangling link",
         .make = [](const fs::path& at) { fs::create_symlink("../GONE.M86", at); }},
        {.what = "a link to /dev/full",
         .make = [](const fs::path& at) { fs::create_symlink("/dev/full", at); },
         .wine_keeps_it = true},
        {.what = "a FIFO",
         .make = [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
         .wine_keeps_it = true},
        {.what = "a socket", .make = make_socket, .wine_keeps_it = true},
        {.what = "a device node",
         .make =
             [](const fs::path& at) {
                 ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0); // /dev/full
             },
         .needs_root = true,
         .wine_keeps_it = true},
    };
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, data}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && geteuid() != 0) {
            continue;
        }
        clear_work();
        c.make(target());
        const fs::file_type after_make = fs::symlink_status(target()).type();
        const ProgramRun result = run({}, {}, time_limit);
        if (c.wine_keeps_it && program_under_test().windows) {
            EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name}));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
            EXPECT_EQ(fs::symlink_status(target()).type(), after_make);
            continue;
        }
        EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name, "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        // Reading anything but a regular file here could block the test.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target())));
        EXPECT_EQ(read_file(target()), data);
        EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));
    }
}

TEST_F(ExistingFiles, WhatMayNotBeReplacedIsLeftAsItWas)
{
    write_archive(build_archive(sequential_layout({{name, filled(100, 1)}})));

    fs::create_directory(target());
    write_file(target() / "inside", filled(10, 2));
    ProgramRun result = run();
    EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
    EXPECT_EQ(read_file(target() / "inside"), filled(10, 2));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));

    clear_work();
    write_file(target(), filled(500, 9));
    fs::permissions(target(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    result = run_as_other_user();
    EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
    EXPECT_EQ(read_file(target()), filled(500, 9));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));
}

// With -k, whatever has an entry's name when the entry comes stays as it
// is, a file that an earlier entry wrote included: the entry prints no line,
// and the run goes on.
TEST_F(ExistingFiles, KeepOldFilesLeavesWhatHasTheName)
{
    const Bytes first = filled(100, 1), second = filled(50, 2), next = filled(7, 3),
                old = filled(500, 9);
    struct Case {
        const char* what = "";
        std::function<void(const fs::path&)> make = nullptr; // at X.M86, if anything
        bool posix_only = false;
    };
    const Case cases[] = {
        {.what = "nothing: the first entry's file"},
        {.what = "a file", .make = [&](const fs::path& at) { write_file(at, old); }},
        {.what = "a read-only file",
         .make =
             [&](const fs::path& at) {
                 write_file(at, old);
                 fs::permissions(at, fs::perms::owner_read);
             }},
        {.what = "a folder", .make = [](const fs::path& at) { fs::create_directory(at); }},
        {.what = "a link",
         .make = [](const fs::path& at) { fs::create_symlink("../S.M86", at); },
         .posix_only = true},
    };
    write_archive(
        build_archive(sequential_layout({{name, first}, {name, second}, {"NEXT.M86", next}})));
    for (const char* option : {"-k", "--keep-old-files"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(option) + ", " + c.what);
            if (c.posix_only && program_under_test().windows) {
                continue;
            }
            clear_work();
            if (c.make) {
                c.make(target());
            }
            const fs::file_type type = fs::symlink_status(target()).type();
            Files expected = files();
            expected["NEXT.M86"] = next;
            std::vector<std::string> lines = {"extract : NEXT.M86", "done."};
            if (!c.make) {
                expected[name] = first;
                lines.insert(lines.begin(), std::string("extract : ") + name);
            }
            const ProgramRun result = run({option});
            EXPECT_EQ(result.out, output_lines(lines));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
            EXPECT_EQ(files(), expected);
            EXPECT_EQ(fs::symlink_status(target()).type(), c.make ? type : fs::file_type::regular);
        }
    }
}

// A name whose exclusive create answers EEXIST is asked of the system, and
// one that nothing has by then is created anew, under -k too: it was
// another program's at work. A name that keeps doing so ends the run.
TEST_F(ExistingFiles, ANameFoundTakenAndThenFreeIsCreatedAnew)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Bytes first = filled(40, 1), next = filled(30, 2);
    write_archive(build_archive(sequential_layout({{"RACE.M86", first}, {"NEXT.M86", next}})));
    struct Case {
        const char* what;
        const char* when; // the RACE.M86 opens that answer EEXIST
        bool written;
    };
    const Case cases[] = {
        {"taken once", "1", true},
        {"taken at every try", "1+", false},
    };
    for (const Case& c : cases) {
        for (const char* option : {"-k", "--"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + option);
            clear_work();
            const ProgramRun result =
                run({option}, {"ASAN_OPTIONS=detect_leaks=0"},
                    {"strace", "-o", "/dev/null", "-P", "RACE.M86", "-e", "trace=openat", "-e",
                     std::string("inject=openat:error=EEXIST:when=") + c.when});
            if (c.written) {
                EXPECT_EQ(result.out,
                          output_lines({"extract : RACE.M86", "extract : NEXT.M86", "done."}));
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(files(), (Files{{"RACE.M86", first}, {"NEXT.M86", next}}));
            } else {
                EXPECT_EQ(result.out, output_lines({"extract : RACE.M86"}));
                EXPECT_EQ(result.exit_status, 2);
                EXPECT_EQ(result.err, "zema-extract: RACE.M86: cannot create: File exists\n");
                EXPECT_EQ(files(), Files{});
            }
        }
    }
}

// The archive being read is never an output, whatever name reaches it: the
// run stops at the entry, and the archive keeps its data, as the listing
// says beforehand.
// A name that goes while it is checked, or while its attributes are read
// for the replacement, is decided again: the system answers ENOENT at that
// call once, and the name, there again, is replaced as any other.
TEST_F(ExistingFiles, ANameThatGoesDuringItsCheckIsDecidedAgain)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Bytes data = filled(40, 1);
    write_archive(build_archive(sequential_layout({{"RACE.M86", data}})));
    for (const char* call : {"statx", "faccessat2", "llistxattr"}) {
        SCOPED_TRACE(call);
        clear_work();
        write_file(work() / "RACE.M86", filled(90, 9));
        const ProgramRun result = run({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                      {"strace", "-o", "/dev/null", "--quiet=path-resolution", "-P",
                                       "RACE.M86", "-e", std::string("trace=") + call, "-e",
                                       std::string("inject=") + call + ":error=ENOENT:when=1"});
        EXPECT_EQ(result.out, output_lines({"extract : RACE.M86", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), (Files{{"RACE.M86", data}}));
    }
}

// What may not be written is refused for the system's own reason: on a
// read-only mount, root too is told that the file system is read-only.
TEST_F(ExistingFiles, AReadOnlyMountGivesTheSystemsReason)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "wine's server lives outside the test's mount namespace";
    }
    const MountNamespace name_space = mount_namespace();
    if (!name_space.missing.empty()) {
        GTEST_SKIP() << name_space.missing;
    }
    ScratchDir outside;
    write_file(outside.path() / "ZEMA_F",
               build_archive(sequential_layout({{"X.M86", filled(40, 1)}})));
    const Bytes old = filled(90, 9);
    write_file(work() / "X.M86", old);
    std::vector<std::string> wrapper = name_space.wrapper;
    const std::string script = R"(
        mount --bind . . && mount -o remount,bind,ro . . || exit 100
        cd "$PWD" && exec "$@"
    )";
    wrapper.insert(wrapper.end(), {"sh", "-c", script, "sh"});
    const ProgramRun result = run({"-C", ".", (outside.path() / "ZEMA_F").string()}, {}, wrapper);
    ASSERT_NE(result.exit_status, 100) << "could not mount the folder read-only";
    EXPECT_EQ(result.out, output_lines({"extract : X.M86"}));
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("X.M86: cannot replace: Read-only file system\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(files(), (Files{{"X.M86", old}}));
}

TEST_F(ExistingFiles, TheArchiveIsNeverWrittenOver)
{
    const Bytes sample = read_file(ZEMA_SAMPLE_ARCHIVE);
    struct Case {
        const char* what = "";
        std::function<void(const fs::path&)> make = nullptr; // at TITLE.M86, ZEMA_F there
        const char* archive = "";                            // as the program is given it
        bool posix_only = false;
    };
    const Case cases[] = {
        {.what = "the archive named as its first entry",
         .make = [&](const fs::path& at) { write_file(at, sample); },
         .archive = "TITLE.M86"},
        {.what = "a hard link of the archive under the entry's name",
         .make = [&](const fs::path& at) { fs::create_hard_link(at.parent_path() / "ZEMA_F", at); },
         .archive = "ZEMA_F"},
    };
    const std::string title_line =
        "refused:archive         29        104  TITLE.M86"; // the sample's first entry
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.posix_only && program_under_test().windows) {
            continue;
        }
        clear_work(Keep::nothing);
        write_archive(sample);
        if (std::string(c.archive) != "ZEMA_F") {
            fs::remove(work() / "ZEMA_F");
        }
        c.make(work() / "TITLE.M86");
        const ProgramRun listed = run({"--list", c.archive});
        EXPECT_EQ(
            listed.out,
            output_lines(
                {"what                  size   position  name", title_line,
                 "not reached             47        133  README.TXT",
                 "not reached             30        180  BATTLE.M26",
                 "not reached             30        210  ENDING.M86",
                 "not reached             44        240  title.m86",
                 "5 entries: 0 to extract, 0 to replace, 0 unchanged, 0 superseded, 0 bytes to "
                 "write; 0 kept, 0 not selected, 1 refused, "
                 "0 damaged, 4 not reached"}));
        EXPECT_EQ(listed.exit_status, documented_status(Outcome::cannot_create));
        const ProgramRun extracted = run({c.archive});
        EXPECT_EQ(extracted.out, output_lines({"extract : TITLE.M86"}));
        EXPECT_EQ(extracted.exit_status, listed.exit_status);
        EXPECT_EQ(read_file(work() / "TITLE.M86"), sample);
        EXPECT_EQ(names_in(work()), std::string(c.archive) == "ZEMA_F"
                                        ? (std::vector<std::string>{"TITLE.M86", "ZEMA_F"})
                                        : (std::vector<std::string>{"TITLE.M86"}));
    }
}

// The replacement takes the old file's permission bits and, as root, its
// owner and group; the set-user-ID bit is not given to the new data. A
// second hard link is a file of its own: it keeps the old data.
TEST_F(ExistingFiles, ReplacedFilesKeepTheirModeAndOwner)
{
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* what = "";
        mode_t mode = 0644;
        bool other_owner = false; // nobody's file, nobody's group: needs root
        bool second_link = false;
        const char* umask = "022"; // the run's, in octal
        mode_t mode_after = 0644;
    };
    const Case cases[] = {
        {.what = "an unusual mode", .mode = 0604, .mode_after = 0604},
        {.what = "a mode the umask would narrow", .mode = 0664, .umask = "077", .mode_after = 0664},
        {.what = "0640, another user's, as root",
         .mode = 0640,
         .other_owner = true,
         .mode_after = 0640},
        {.what = "0750, another user's, as root",
         .mode = 0750,
         .other_owner = true,
         .mode_after = 0750},
        {.what = "set-user-ID: the bit is dropped", .mode = 04755, .mode_after = 0755},
        {.what = "a second hard link", .mode = 0644, .second_link = true, .mode_after = 0644},
    };
    const Bytes data = filled(100, 1), old = filled(500, 9);
    write_archive(build_archive(sequential_layout({{name, data}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.other_owner && geteuid() != 0) || (program_under_test().windows && !c.second_link)) {
            continue; // wine gives its files a mode of its own
        }
        clear_work();
        write_file(target(), old);
        ASSERT_EQ(chmod(target().c_str(), c.mode), 0);
        if (c.other_owner) {
            ASSERT_EQ(chown(target().c_str(), nobody, nobody), 0);
        }
        struct stat before {};
        ASSERT_EQ(lstat(target().c_str(), &before), 0);
        Files expected = {{name, data}};
        if (c.second_link) {
            fs::create_hard_link(target(), work() / "LINK");
            expected["LINK"] = old;
        }
        const ProgramRun result =
            run({}, {}, {"sh", "-c", std::string("umask ") + c.umask + "; exec \"$@\"", "sh"});
        EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name, "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(files(), expected);
        struct stat after {};
        ASSERT_EQ(lstat(target().c_str(), &after), 0);
        if (!program_under_test().windows) {
            EXPECT_EQ(after.st_mode & 07777, c.mode_after);
        }
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
}

// The system, not the program, decides whether root may write a read-only
// file: a root without CAP_DAC_OVERRIDE, in a container say, may not. A root
// without CAP_CHOWN cannot give the new file to the old one's owner, and so
// leaves another user's file as it was; a root without CAP_FOWNER still
// gives it the old mode.
TEST_F(ExistingFiles, RootReplacesOnlyWhatItsRightsLetItKeep)
{
    if (geteuid() != 0 || program_under_test().windows) {
        GTEST_SKIP() << "needs root, natively (under wine the read-only mark decides)";
    }
    const auto without = [](const std::string& capability) {
        return std::vector<std::string>{"setpriv", "--inh-caps=-" + capability,
                                        "--bounding-set=-" + capability, "--"};
    };
    std::vector<std::string> probe = without("dac_override");
    probe.push_back("true");
    if (run_program(probe, "/").exit_status != 0) {
        GTEST_SKIP() << "setpriv cannot drop capabilities here";
    }
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* what = "";
        std::vector<std::string> wrapper = {};
        mode_t mode = 0644;
        uid_t owner = 0;
        bool replaced = false;
    };
    const Case cases[] = {
        {.what = "root, a read-only file", .mode = 0444, .owner = 0, .replaced = true},
        {.what = "root without CAP_DAC_OVERRIDE, a read-only file",
         .wrapper = without("dac_override"),
         .mode = 0444,
         .owner = 0,
         .replaced = false},
        {.what = "root without CAP_CHOWN, its own file",
         .wrapper = without("chown"),
         .mode = 0644,
         .owner = 0,
         .replaced = true},
        {.what = "root without CAP_CHOWN, another user's file",
         .wrapper = without("chown"),
         .mode = 0666,
         .owner = nobody,
         .replaced = false},
        // The mode is set while the new file is still root's own.
        {.what = "root without CAP_FOWNER, another user's file",
         .wrapper = without("fowner"),
         .mode = 0640,
         .owner = nobody,
         .replaced = true},
    };
    const Bytes data = filled(100, 1), old = filled(500, 9);
    write_archive(build_archive(sequential_layout({{name, data}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(target(), old);
        ASSERT_EQ(chmod(target().c_str(), c.mode), 0);
        ASSERT_EQ(chown(target().c_str(), c.owner, c.owner), 0);
        const ProgramRun result = run({}, {}, c.wrapper);
        if (c.replaced) {
            EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name, "done."}));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        } else {
            EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name}));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
        }
        EXPECT_EQ(files(), (Files{{name, c.replaced ? data : old}})) << "no temporary file is left";
        struct stat after {};
        ASSERT_EQ(lstat(target().c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.owner);
    }
}

// Files named as the program names its temporary files, ".zema-extract-",
// 16 hexadecimal digits, ".tmp": left by killed runs, or another run's. A
// replacement draws its name anew while the one drawn is taken, so none of
// them blocks it, and each is left as it is. Among them are the names that a
// draw stuck at one number would give again and again: all digits 0, all f.
TEST_F(ExistingFiles, LeftoverTemporaryFilesNeverBlockAReplacement)
{
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, data}})));
    Files expected = {{name, data}};
    write_file(target(), filled(500, 9));
    std::uint64_t number = 0;
    for (int leftover = 0; leftover < 200; ++leftover) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
        const std::string leftover_name = std::string(".zema-extract-") + digits + ".tmp";
        write_file(work() / leftover_name, filled(3, static_cast<std::uint8_t>(leftover)));
        expected[leftover_name] = filled(3, static_cast<std::uint8_t>(leftover));
        number = leftover == 0 ? ~std::uint64_t{0}
                               : number * 6364136223846793005u + 1442695040888963407u;
    }
    const ProgramRun result = run();
    EXPECT_EQ(result.out, output_lines({std::string("extract : ") + name, "done."}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
    EXPECT_EQ(files(), expected);
}

// Files may hold 4 KiB; the failing entry has 10,000 bytes. The limit is a
// failed write, never a signal that ends the run, even where the caller
// leaves SIGXFSZ to its default (natively: wine has its own handlers).
TEST_F(ExistingFiles, AFailedWriteLeavesWhatWasThere)
{
    const Bytes small = filled(100, 1), second = filled(200, 3), large = filled(10000, 2),
                old = filled(500, 9);
    struct Case {
        const char* what = "";
        bool old_file = false; // a file has the name before the run
        std::vector<std::pair<std::string, Bytes>> entries = {};
        std::vector<std::string> lines = {};
        Files afterwards = {};
    };
    const Case cases[] = {
        {.what = "nothing had the name: the incomplete file is removed",
         .old_file = false,
         .entries = {{name, large}},
         .lines = {std::string("extract : ") + name, write_failed},
         .afterwards = {}},
        {.what = "a file had the name",
         .old_file = true,
         .entries = {{name, large}},
         .lines = {std::string("extract : ") + name, write_failed},
         .afterwards = {{name, old}}},
        {.what = "an earlier entry of another name stays",
         .old_file = false,
         .entries = {{"A.M86", small}, {name, large}},
         .lines = {"extract : A.M86", std::string("extract : ") + name, write_failed},
         .afterwards = {{"A.M86", small}}},
        {.what = "an earlier entry of the same name",
         .old_file = false,
         .entries = {{name, small}, {name, large}, {"NEXT.M86", small}},
         .lines = {std::string("extract : ") + name, std::string("extract : ") + name,
                   write_failed},
         .afterwards = {{name, small}}},
        // The earlier entries' new files wait for their flush; the last
        // complete one takes the name.
        {.what = "earlier replacements of the same name",
         .old_file = true,
         .entries = {{name, small}, {name, second}, {name, large}, {"NEXT.M86", small}},
         .lines = {std::string("extract : ") + name, std::string("extract : ") + name,
                   std::string("extract : ") + name, write_failed},
         .afterwards = {{name, second}}},
    };
    for (const bool caller_ignores : {true, false}) {
        if (!caller_ignores && program_under_test().windows) {
            continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (caller_ignores ? ", SIGXFSZ ignored by the caller" : ""));
            clear_work();
            if (c.old_file) {
                write_file(target(), old);
            }
            write_archive(build_archive(sequential_layout(c.entries)));
            const ProgramRun result = run({}, {}, file_size_limit(4096, caller_ignores));
            EXPECT_EQ(result.out, output_lines(c.lines));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::write_failed));
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(files(), c.afterwards) << "no temporary file is left";
        }
    }
}

// Standard output through a pipe whose reading end is already closed, with
// SIGPIPE ignored, so that every write to it fails with EPIPE.
std::vector<std::string> closed_pipe(const fs::path& scratch)
{
    const std::string script = R"(
        trap '' PIPE
        mkfifo "$1/pipe" || exit 100
        exec 5<>"$1/pipe" 6>"$1/pipe" 5<&-
        shift
        exec "$@" >&6 6>&-
    )";
    return {"sh", "-c", script, "sh", scratch.string()};
}

std::vector<std::string> to_dev_full()
{
    return {"sh", "-c", "exec \"$@\" >/dev/full", "sh"};
}

TEST_F(Extraction, LostStandardOutputIsNotSuccess)
{
    ScratchDir scratch;
    const Bytes first = filled(30, 1), second = filled(40, 2);
    struct Case {
        const char* what = "";
        std::vector<std::string> wrapper = {};
        std::vector<std::string> arguments = {};
        bool blocked_second = false; // a folder has B.M26's name
        Outcome outcome = Outcome::done;
        Files afterwards = {};
        std::string err = "zema-extract: standard output: cannot write: No space left on device\n";
    };
    const Case cases[] = {
        {.what = "a full device",
         .wrapper = to_dev_full(),
         .outcome = Outcome::output_lost,
         .afterwards = {{"A.M86", first}, {"B.M26", second}}},
        {.what = "a closed pipe",
         .wrapper = closed_pipe(scratch.path()),
         .outcome = Outcome::output_lost,
         .afterwards = {{"A.M86", first}, {"B.M26", second}},
         .err = "zema-extract: standard output: cannot write: Broken pipe\n"},
        // The first failure of the run's own is the one told.
        {.what = "a full device, then another failure",
         .wrapper = to_dev_full(),
         .blocked_second = true,
         .outcome = Outcome::cannot_create,
         .afterwards = {{"A.M86", first}},
         .err = "zema-extract: B.M26: cannot replace: refused (folder): a folder has the name\n"},
        {.what = "the version to a full device",
         .wrapper = to_dev_full(),
         .arguments = {"--version"},
         .outcome = Outcome::output_lost},
        {.what = "the listing to a full device",
         .wrapper = to_dev_full(),
         .arguments = {"--list"},
         .outcome = Outcome::output_lost},
    };
    write_archive(build_archive(sequential_layout({{"A.M86", first}, {"B.M26", second}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        fs::remove(scratch.path() / "pipe");
        if (c.blocked_second) {
            fs::create_directory(work() / "B.M26");
        }
        const ProgramRun result = run(c.arguments, {}, c.wrapper);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        EXPECT_EQ(files(), c.afterwards);
        if (!program_under_test().windows) {
            EXPECT_EQ(result.err, c.err);
            continue;
        }
        // Under wine the reason is the system's words for the error that
        // WriteFile gave, in the language of wine's locale; the C library's
        // "Input/output error" is no reason of the system's.
        const std::string lost_prefix = "zema-extract: standard output: cannot write: ";
        if (c.outcome != Outcome::output_lost) {
            EXPECT_EQ(result.err, c.err.substr(0, c.err.size() - 1) + "\r\n");
        } else {
            ASSERT_TRUE(result.err.starts_with(lost_prefix)) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line:\n" << result.err;
            EXPECT_TRUE(result.err.ends_with("\r\n"));
            const std::string reason =
                result.err.substr(lost_prefix.size(), result.err.size() - lost_prefix.size() - 2);
            EXPECT_NE(reason, "");
            EXPECT_NE(reason, "Input/output error");
        }
    }
}

// With descriptors 0 and 1 closed at the start, the archive and the run's
// files would take them, and the lines that fill the output buffer, more
// than 64 KiB of them, would be written into a file that then takes an
// entry's name. Standard output is still lost: status 4.
TEST_F(Extraction, ClosedStandardStreamsNeverReachAFileOfTheRun)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "Windows has no descriptors 0 and 1 to close";
    }
    std::vector<std::pair<std::string, Bytes>> entries;
    Files expected;
    for (int number = 0; number < 6000; ++number) {
        char file_name[16];
        std::snprintf(file_name, sizeof file_name, "F%05d.M86", number);
        entries.emplace_back(file_name, filled(2048, static_cast<std::uint8_t>(number)));
        expected[file_name] = entries.back().second;
    }
    write_archive(build_archive(sequential_layout(entries)));
    const std::vector<std::string> closed = {"sh", "-c", "exec \"$@\" <&- >&-", "sh"};
    for (const char* what : {"a first extraction", "again over its files"}) {
        SCOPED_TRACE(what);
        const ProgramRun result = run({}, {}, closed);
        EXPECT_EQ(result.exit_status, 4);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "zema-extract: standard output: cannot write: Bad file descriptor\n");
        EXPECT_EQ(files(), expected);
    }
}

// A run that stops with standard error closed says why nowhere: the line
// reaches no file of the run, and the status still tells.
TEST_F(Extraction, ARunThatStopsWithStandardErrorClosedWritesItsReasonNowhere)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "Windows has no descriptor 2 to close";
    }
    write_archive(
        build_archive(sequential_layout({{"A.M86", filled(40, 1)}, {"X.M86", filled(50, 2)}})));
    fs::create_directory(work() / "X.M86");
    const ProgramRun result = run_allowing_errors({}, {}, {"sh", "-c", "exec \"$@\" 2>&-", "sh"});
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, output_lines({"extract : A.M86", "extract : X.M86"}));
    EXPECT_EQ(files(), (Files{{"A.M86", filled(40, 1)}}));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{"A.M86", "X.M86", "ZEMA_F"}));
}

// The reason line names the entry's file in the folder as the user wrote
// it, a trailing separator included once.
TEST_F(Extraction, TheReasonLineJoinsTheFolderAsGiven)
{
    ScratchDir elsewhere;
    write_file(elsewhere.path() / "ZEMA_F", build_archive(sequential_layout({{"X.M86", {}}})));
    fs::create_directory(work() / "dir");
    fs::create_directory(work() / "dir" / "X.M86");
    struct Case {
        const char* folder;
        const char* shown; // the file in the folder, as the line names it
    };
    const bool windows = program_under_test().windows;
    const Case cases[] = {
        {"dir", windows ? "dir\\X.M86" : "dir/X.M86"},
        {"dir/", "dir/X.M86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const ProgramRun result =
            run({"-C", c.folder, path_for_program(elsewhere.path() / "ZEMA_F")});
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_NE(result.err.find(std::string("zema-extract: ") + c.shown +
                                  ": cannot replace: refused (folder): a folder has the name"),
                  std::string::npos)
            << result.err;
    }
}

// The run and the listing ask the system at each entry's name and never
// read the folder's names, so that a folder of 200,000 files costs them
// nothing more than an empty one.
TEST_F(Extraction, NothingReadsTheWholeFolder)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    write_archive(build_archive(sequential_layout({{"A.M86", filled(10, 1)}})));
    for (int number = 0; number < 50; ++number) {
        write_file(work() / ("OTHER" + std::to_string(number)), filled(1, 2));
    }
    ScratchDir scratch;
    const std::string trace = (scratch.path() / "trace").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(arguments.empty() ? "the run" : "the listing");
        const ProgramRun result = run(arguments, {"ASAN_OPTIONS=detect_leaks=0"},
                                      {"strace", "-o", trace, "-e", "trace=getdents64,getdents"});
        EXPECT_EQ(result.exit_status, 0);
        const Bytes traced = read_file(trace);
        EXPECT_EQ(std::string(traced.begin(), traced.end()).find("getdents"), std::string::npos)
            << "the folder's names were read";
    }
}

// A new file whose closing reports an error (a network file system's
// deferred write error, say) stays under its name with what was written:
// with the descriptor gone, nothing tells that the name still holds this
// run's file. The run stops there as for a failed write.
TEST_F(Extraction, ANewFileWhoseCloseFailsStaysAndStopsTheRun)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Bytes first = filled(30, 1), second = filled(40, 2);
    write_archive(build_archive(sequential_layout({{"A.M86", first}, {"B.M26", second}})));
    const ProgramRun result = run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                                  {"strace", "-o", "/dev/null", "-P",
                                                   (fs::canonical(work()) / "A.M86").string(), "-e",
                                                   "trace=close", "-e", "inject=close:error=EIO"});
    EXPECT_EQ(result.out, output_lines({"extract : A.M86", write_failed}));
    EXPECT_EQ(result.err, "zema-extract: A.M86: cannot write: Input/output error\n");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(files(), (Files{{"A.M86", first}}));
}

} // namespace
} // namespace zema::test
