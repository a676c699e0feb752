// What a replaced file keeps: its data through a power loss, its access
// list, extended attributes and group, and nothing partial under a file-size
// limit.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

class Durability : public Extraction {
  protected:
    void SetUp() override
    {
        Extraction::SetUp();
        if (program_under_test().windows) {
            GTEST_SKIP() << "wine's server lives outside the test's mount namespace, and Windows "
                            "has no POSIX access lists";
        }
    }
};

// A power loss, as crash-consistency suites make one: in a private mount
// namespace, an XFS image on a loop device holds old files made durable; the
// run replaces them, in three batches, and writes a new file; then it is cut
// short at a chosen call (SIGKILL through strace, after which another
// program fsyncs a file of its own, which forces the log, the moves made so
// far included), or interrupted there (SIGINT, whose clean-up alone makes
// its work durable), or runs to its end; then the file system shuts down
// without flushing its log. Remounted, each replaced name holds its old data
// or its new data, whole; the new file, if the run came to it, is empty or a
// prefix of its data. After an interrupt, exactly the names whose lines the
// run printed hold their new data, but the one being written, whose file
// the clean-up removed; and neither an interrupted run nor a finished one
// leaves a temporary file. A host that cannot make the image, the namespace
// or the loop device (a chroot, a container without CAP_SYS_ADMIN, no loop
// devices) skips the test, whatever step failed.
TEST_F(Durability, APowerLossLeavesEachReplacedNameOldOrNewWhole)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a loop device and a mount need root";
    }
    if (const std::string missing =
            missing_tools({"unshare", "mkfs.xfs", "xfs_io", "losetup"}, "util-linux, xfsprogs");
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // The cuts at a chosen call need strace; the cut after the run does not.
    const std::string cannot_cut = cannot_trace();
    if (const std::string missing = mount_namespace().missing; !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    // Two batches and a half of the Linux program's 256 pending renames:
    // each full batch is flushed and renamed at once, the rest at the end.
    constexpr std::size_t batch = 256;
    const std::size_t replaced_count = 2 * batch + batch / 2;
    ScratchDir outside;
    std::vector<std::pair<std::string, Bytes>> entries;
    std::vector<Bytes> olds;
    fs::create_directory(outside.path() / "old");
    for (std::size_t i = 0; i < replaced_count; ++i) {
        const auto seed = static_cast<std::uint8_t>(i);
        entries.emplace_back("R" + std::to_string(i) + ".M86",
                             filled(3000 + (i * 37) % 9000, seed));
        olds.push_back(filled(1000 + (i * 53) % 7000, static_cast<std::uint8_t>(seed + 128)));
        write_file(outside.path() / "old" / entries.back().first, olds.back());
    }
    const Bytes created = filled(70000, 5);
    entries.emplace_back("NEW1.M86", created);
    write_file(outside.path() / "ZEMA_F", build_archive(sequential_layout(entries)));
    // An interrupt that fails the call (error=EINTR) stops the write of a
    // file, which stays empty; one that lets the call be made comes after it.
    const auto cut_at = [](const std::string& call, std::size_t nth, const char* signal = "SIGKILL",
                           const char* error = "") {
        return std::vector<std::string>{"strace",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "trace=" + call,
                                        "-e",
                                        "inject=" + call + error + ":signal=" + signal +
                                            ":when=" + std::to_string(nth)};
    };
    struct Cut {
        const char* what;
        std::vector<std::string> wrapper; // the command the program runs under
        int status;                       // the script's, as the run ended
        // Another program's fsync forces the log after the cut.
        bool log_forced = false;
        // For an interrupt: how many replaced entries' lines the run printed,
        // and whether the last of them was being written.
        std::size_t printed = 0;
        bool last_removed = false;
    };
    // After a kill, another program's fsync forces the log with the renames
    // made so far; after the run or an interrupt, nothing but the run's own
    // flushes does. Standard output goes to a file, written only by the
    // run's end or the clean-up, so that each write before is an entry's.
    const Cut cuts[] = {
        {.what = "after the run", .wrapper = {}, .status = 0},
        {.what = "killed in the middle of the first batch's renames",
         .wrapper = cut_at("rename", batch / 2),
         .status = 128 + SIGKILL,
         .log_forced = true},
        {.what = "killed during the second batch's flush",
         .wrapper = cut_at("syncfs", 2),
         .status = 128 + SIGKILL,
         .log_forced = true},
        {.what = "killed while the third batch fills",
         .wrapper = cut_at("write", 2 * batch + batch / 4),
         .status = 128 + SIGKILL,
         .log_forced = true},
        {.what = "killed in the middle of the second batch's renames",
         .wrapper = cut_at("rename", batch + batch / 4),
         .status = 128 + SIGKILL,
         .log_forced = true},
        // The clean-up removes the entry's empty file, flushes the 127
        // complete ones that wait and moves them into place.
        {.what = "interrupted while the second batch fills",
         .wrapper = cut_at("write", batch + batch / 2, "SIGINT", ":error=EINTR"),
         .status = 128 + SIGINT,
         .printed = batch + batch / 2,
         .last_removed = true},
        // The signal waits for the batch's last rename; the clean-up then
        // finds nothing waiting, and the batch's renames not yet flushed.
        {.what = "interrupted at the first batch's last rename",
         .wrapper = cut_at("rename", batch, "SIGINT"),
         .status = 128 + SIGINT,
         .printed = batch},
        // The clean-up flushes the batch again and moves all of it.
        {.what = "interrupted during the second batch's flush",
         .wrapper = cut_at("syncfs", 2, "SIGINT"),
         .status = 128 + SIGINT,
         .printed = 2 * batch},
    };
    const std::string script = R"(
        set -u
        out=$1 force_log=$2
        shift 2
        rm -f "$out/xfs.img" && truncate -s 320M "$out/xfs.img" && mkfs.xfs -q "$out/xfs.img" ||
            exit 100
        mount -o loop "$out/xfs.img" "$out/mount" || exit 100
        : >"$out/mounted"
        cd "$out/mount" || exit 101
        cp "$out/old/"* . && ln -s "$out/ZEMA_F" ZEMA_F && sync || exit 101
        "$@" >"$out/printed"
        status=$?
        if [ "$force_log" = yes ]; then
            xfs_io -f -c "pwrite -q 0 4096" -c fsync OTHER || exit 101
        fi
        cd / && xfs_io -x -c shutdown "$out/mount" && umount "$out/mount" || exit 101
        mount -o loop "$out/xfs.img" "$out/mount" || exit 101
        rm -rf "$out/left" && mkdir "$out/left" && cp "$out/mount/"*.M86 "$out/left/" &&
            ls -A "$out/mount" >"$out/names" || exit 101
        umount "$out/mount"
        exit $status
    )";
    const std::regex temporary_name(R"(\.zema-extract-[0-9a-f]{16}\.tmp)");
    fs::create_directory(outside.path() / "mount");
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        if (!cut.wrapper.empty() && !cannot_cut.empty()) {
            std::cout << "note: the cut " << cut.what << " is not made: " << cannot_cut << '\n';
            continue;
        }
        std::vector<std::string> wrapper = {"unshare",
                                            "-m",
                                            "sh",
                                            "-c",
                                            script,
                                            "sh",
                                            outside.path().string(),
                                            cut.log_forced ? "yes" : "no"};
        wrapper.insert(wrapper.end(), cut.wrapper.begin(), cut.wrapper.end());
        const ProgramRun result = run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
        if (!fs::exists(outside.path() / "mounted")) {
            GTEST_SKIP() << "this host cannot mount an XFS image on a loop device in a private "
                            "mount namespace: "
                         << result.err;
        }
        ASSERT_EQ(result.exit_status, cut.status) << "101: the file system steps failed\n"
                                                  << result.err;
        const Files left = files_in(outside.path() / "left");
        ASSERT_EQ(left.size(), replaced_count + left.count("NEW1.M86"));
        std::size_t replaced = 0;
        for (std::size_t i = 0; i < replaced_count; ++i) {
            const Bytes& now = left.at(entries[i].first);
            EXPECT_TRUE(now == olds[i] || now == entries[i].second) << entries[i].first;
            replaced += now == entries[i].second ? 1 : 0;
        }
        if (cut.status == 0) {
            EXPECT_EQ(replaced, replaced_count) << "a run that ended well left old data";
        } else if (cut.log_forced) {
            EXPECT_GT(replaced, 0u) << "the cut comes after some names took their new data";
        } else {
            std::vector<std::string> lines;
            for (std::size_t i = 0; i < cut.printed; ++i) {
                lines.push_back("extract : " + entries[i].first);
            }
            const Bytes printed = read_file(outside.path() / "printed");
            EXPECT_EQ(std::string(printed.begin(), printed.end()), output_lines(lines));
            const std::size_t complete = cut.printed - (cut.last_removed ? 1 : 0);
            std::vector<std::string> old_where_new, new_where_old;
            for (std::size_t i = 0; i < replaced_count; ++i) {
                const Bytes& now = left.at(entries[i].first);
                if (i < complete && now != entries[i].second) {
                    old_where_new.push_back(entries[i].first);
                } else if (i >= complete && now != olds[i]) {
                    new_where_old.push_back(entries[i].first);
                }
            }
            EXPECT_EQ(old_where_new, std::vector<std::string>{})
                << "names whose complete files the run printed hold their old data";
            EXPECT_EQ(new_where_old, std::vector<std::string>{})
                << "names the run did not complete changed";
            EXPECT_EQ(left.count("NEW1.M86"), 0u);
        }
        if (const auto written = left.find("NEW1.M86"); written != left.end()) {
            EXPECT_TRUE(
                written->second.size() <= created.size() &&
                std::equal(written->second.begin(), written->second.end(), created.begin()));
        }
        if (!cut.log_forced) {
            std::size_t temporaries = 0;
            std::ifstream names(outside.path() / "names");
            for (std::string name; std::getline(names, name);) {
                temporaries += std::regex_match(name, temporary_name) ? 1 : 0;
            }
            EXPECT_EQ(temporaries, 0u) << "temporary files are left";
        }
    }
}

// A run over files that hold their entries' bytes, but that nothing has
// flushed yet (those of a run just before, whose new files are not flushed
// one by one), makes them durable before it ends: after a power loss then,
// each name holds its entry's bytes.
TEST_F(Durability, APowerLossAfterARunThatLeftFilesUnchangedLeavesTheirBytes)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a loop device and a mount need root";
    }
    if (const std::string missing =
            missing_tools({"unshare", "mkfs.xfs", "xfs_io", "losetup"}, "util-linux, xfsprogs");
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    if (const std::string missing = mount_namespace().missing; !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    ScratchDir outside;
    Files expected;
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t i = 0; i < 40; ++i) {
        entries.emplace_back("U" + std::to_string(i) + ".M86",
                             filled(2000 + i * 97, static_cast<std::uint8_t>(i)));
        expected.insert(entries.back());
    }
    write_file(outside.path() / "ZEMA_F", build_archive(sequential_layout(entries)));
    const std::string script = R"(
        set -u
        out=$1
        shift
        truncate -s 320M "$out/xfs.img" && mkfs.xfs -q "$out/xfs.img" || exit 100
        mount -o loop "$out/xfs.img" "$out/mount" || exit 100
        : >"$out/mounted"
        cd "$out/mount" && ln -s "$out/ZEMA_F" ZEMA_F && sync || exit 101
        "$@" >/dev/null || exit 102
        "$@" >/dev/null || exit 103
        cd / && xfs_io -x -c shutdown "$out/mount" && umount "$out/mount" || exit 101
        mount -o loop "$out/xfs.img" "$out/mount" || exit 101
        mkdir "$out/left" && cp "$out/mount/"*.M86 "$out/left/"
        umount "$out/mount"
    )";
    fs::create_directory(outside.path() / "mount");
    const ProgramRun result = run_allowing_errors(
        {}, {}, {"unshare", "-m", "sh", "-c", script, "sh", outside.path().string()});
    if (!fs::exists(outside.path() / "mounted")) {
        GTEST_SKIP() << "this host cannot mount an XFS image on a loop device in a private "
                        "mount namespace: "
                     << result.err;
    }
    ASSERT_EQ(result.exit_status, 0) << "101: the file system steps failed\n" << result.err;
    EXPECT_EQ(files_in(outside.path() / "left"), expected);
}

// Root replaces a file of mode 0600 that then gets an access list entry for
// user 4321 and an extended attribute; user 4321, a member of group 5678
// whose primary group is 100, replaces a 0660 file of group 5678. In a
// folder whose default access list would give a new file another mode and
// user 4322, a file without an access list stays without one, at its mode,
// and a file with one keeps exactly it, for root and for user 4321. Each
// keeps its mode, access list, attribute and group, as getfacl and getfattr
// read them.
TEST_F(Durability, AReplacementKeepsTheAccessListAttributesAndGroup)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "setting another user's access and running as another user need root";
    }
    if (const std::string missing = missing_tools(
            {"setfacl", "getfacl", "setfattr", "getfattr", "setpriv"}, "acl, attr, util-linux");
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const ProgramRun support = run_program(
        {"sh", "-c",
         "touch probe && setfacl -m u:4321:rw- probe && setfattr -n user.note -v kept probe "
         "&& setfacl -d -m u::rwx . && setfacl -k .; status=$?; rm -f probe; exit $status"},
        work());
    if (support.exit_status != 0) {
        GTEST_SKIP() << "the scratch folder's file system holds no access lists, default "
                        "access lists or user extended attributes: "
                     << support.err;
    }
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{"KEPT.M86", data}})));
    const std::string with_access_list = R"(
        cp "$1" KEPT.M86 && chmod 0600 KEPT.M86 && setfacl -m u:4321:rw- KEPT.M86 &&
            setfattr -n user.note -v kept KEPT.M86 || exit 100
    )";
    const std::string plain = "cp \"$1\" KEPT.M86 && chmod 0644 KEPT.M86 || exit 100\n";
    const std::string open_folder = "chmod 0777 . .. || exit 100\n";
    const std::string show = "getfacl -cp KEPT.M86 && getfattr -d -m - KEPT.M86 && stat -c %a:%g "
                             "KEPT.M86";
    const std::string kept_list =
        "user::rw-\nuser:4321:rw-\ngroup::---\nmask::rw-\nother::---\n\n"
        "# file: KEPT.M86\nsystem.posix_acl_access=0sAgAAAAEABgD/////AgAGAOEQAAAEAAAA/////"
        "xAABgD/////IAAAAP////8=\nuser.note=\"kept\"\n\n";
    const std::string no_list = "user::rw-\ngroup::r--\nother::r--\n\n";
    const std::string with_attribute =
        plain + "setfattr -n user.note -v kept KEPT.M86 || exit 100\n";
    const std::string attribute = "# file: KEPT.M86\nuser.note=\"kept\"\n\n";
    const std::string under_umask_0222 = "umask 0222; exec \"$@\"";
    const std::vector<std::string> as_user = {"setpriv", "--reuid=4321", "--regid=100",
                                              "--clear-groups", "--"};
    struct Case {
        const char* what;
        std::string prepare;
        bool default_list = false;   // the folder has a default access list
        std::vector<std::string> as; // the wrapper that runs the program
        std::string expected;        // what show prints afterwards
    };
    const Case cases[] = {
        {.what = "root, an access list and an attribute",
         .prepare = with_access_list,
         .as = {},
         .expected = kept_list + "660:0\n"},
        {.what = "a member of the file's group",
         .prepare = "cp \"$1\" KEPT.M86 && chown 0:5678 KEPT.M86 && chmod 0660 KEPT.M86 || "
                    "exit 100\n" +
                    open_folder,
         .as = {"setpriv", "--reuid=4321", "--regid=100", "--groups=5678", "--"},
         .expected = "user::rw-\ngroup::rw-\nother::---\n\n660:5678\n"},
        {.what = "root, a default access list, a file without one",
         .prepare = plain,
         .default_list = true,
         .as = {},
         .expected = no_list + "644:0\n"},
        {.what = "root, a default access list, a file with one",
         .prepare = with_access_list,
         .default_list = true,
         .as = {},
         .expected = kept_list + "660:0\n"},
        {.what = "a user, a default access list, a file without one",
         .prepare = plain + "chown 4321:100 KEPT.M86 || exit 100\n" + open_folder,
         .default_list = true,
         .as = as_user,
         .expected = no_list + "644:100\n"},
        {.what = "a user, a default access list, a file with one",
         .prepare = with_access_list + "chown 4321:100 KEPT.M86 || exit 100\n" + open_folder,
         .default_list = true,
         .as = as_user,
         .expected = kept_list + "660:100\n"},
        // The new file is created without its owner's right to write it,
        // which setting a user attribute needs.
        {.what = "nobody under umask 0222, an attribute",
         .prepare = with_attribute + "chown 65534:65534 KEPT.M86 || exit 100\n" + open_folder,
         .as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "sh", "-c",
                under_umask_0222, "sh"},
         .expected = no_list + attribute + "644:65534\n"},
        {.what = "root without CAP_DAC_OVERRIDE under umask 0222, an attribute",
         .prepare = with_attribute,
         .as = {"setpriv", "--inh-caps=-dac_override", "--bounding-set=-dac_override", "--", "sh",
                "-c", under_umask_0222, "sh"},
         .expected = no_list + attribute + "644:0\n"},
    };
    // Another user runs a copy of the program, as the build's folder may be
    // closed to it.
    ScratchDir scratch;
    write_file(scratch.path() / "old", bytes_of("old data"));
    const fs::path copy = scratch.path() / "zema-extract";
    fs::copy_file(program_under_test().command.back(), copy);
    fs::permissions(scratch.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(work() / "KEPT.M86");
        // Set after the old file is made, which would otherwise inherit it.
        const std::string folder =
            c.default_list ? "setfacl -d -m u::rwx,g::r-x,o::---,u:4322:rwx . || exit 100\n" : "";
        ASSERT_EQ(run_program({"sh", "-c", "setfacl -k . || exit 100\n" + c.prepare + folder, "sh",
                               (scratch.path() / "old").string()},
                              work())
                      .exit_status,
                  0);
        std::vector<std::string> command = c.as;
        command.push_back(copy.string());
        const ProgramRun result = run_program(command, work());
        EXPECT_EQ(result.exit_status, 0) << result.out;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files(), (Files{{"KEPT.M86", data}}));
        EXPECT_EQ(run_program({"sh", "-c", show}, work()).out, c.expected);
    }
}

// The names of a file's extended attributes, sorted.
std::vector<std::string> attribute_names(const fs::path& path)
{
    std::string list(4096, '\0');
    const ssize_t size = llistxattr(path.c_str(), list.data(), list.size());
    std::vector<std::string> names;
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        names.emplace_back(list.c_str() + at);
        at += names.back().size() + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What runs the program with /etc/xattr.conf replaced by the file over, in
// a private mount namespace, and within timeout seconds; or why there is
// nothing to run it with.
struct SkipListRun {
    std::vector<std::string> wrapper;
    std::string missing;
};
SkipListRun with_skip_list(const std::string& over)
{
    if (!fs::exists("/etc/xattr.conf")) {
        return {{}, "no /etc/xattr.conf to mount another over"};
    }
    const MountNamespace private_mounts = mount_namespace();
    if (!private_mounts.missing.empty()) {
        return {{}, private_mounts.missing};
    }
    std::vector<std::string> wrapper = private_mounts.wrapper;
    wrapper.insert(wrapper.end(),
                   {"timeout", "20", "sh", "-c",
                    "mount --bind \"$1\" /etc/xattr.conf && shift && exec \"$@\"", "sh", over});
    return {wrapper, ""};
}

// /etc/xattr.conf, replaced in a private mount namespace: lines that are
// not a pattern and an action are passed over, and only the first 64 KiB
// are read, so that a rule ending before that bound holds and one starting
// after it does not; the other rules hold, and the run goes on as with any
// skip list.
TEST_F(Durability, ASkipListHoldsOnlyTheRulesItCanRead)
{
    ScratchDir scratch;
    const SkipListRun skip_list_run = with_skip_list((scratch.path() / "xattr.conf").string());
    if (!skip_list_run.missing.empty()) {
        GTEST_SKIP() << skip_list_run.missing;
    }
    // 64 KiB of comment lines of 64 bytes each, the first rule among them.
    std::string long_list = "user.early skip\n";
    while (long_list.size() < 64 * 1024) {
        long_list += "#" + std::string(62, '-') + "\n";
    }
    long_list += "user.late skip\n";
    struct Case {
        const char* what;
        std::vector<std::string> attributes;
        std::string skip_list;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"lines that are not a pattern and an action",
         {"user.note", "user.skipped", "user.odd", "user.lonely", "user.globbed"},
         "# a comment\n"
         "user.skipped\tskip  # and another\n"
         "user.odd maybe\n"
         "user.lonely\n"
         "user.odd skip in four words\n"
         "\n"
         "user.glob* skip\n",
         {"user.lonely", "user.note", "user.odd"}},
        {"a rule past 64 KiB", {"user.early", "user.late"}, long_list, {"user.late"}},
    };
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{"KEPT.M86", data}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(work() / "KEPT.M86");
        write_file(work() / "KEPT.M86", filled(50, 2));
        for (const std::string& name : c.attributes) {
            if (setxattr((work() / "KEPT.M86").c_str(), name.c_str(), "v", 1, 0) != 0) {
                GTEST_SKIP() << "the file system of the temporary folder holds no user attributes";
            }
        }
        write_file(scratch.path() / "xattr.conf", bytes_of(c.skip_list));
        const ProgramRun result = run({}, {}, skip_list_run.wrapper);
        EXPECT_EQ(result.out, output_lines({"extract : KEPT.M86", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), (Files{{"KEPT.M86", data}}));
        EXPECT_EQ(attribute_names(work() / "KEPT.M86"), c.kept);
    }
}

// /etc/xattr.conf that is not a regular file, a FIFO without a writer or an
// endless device, is not read: it skips nothing, and the run does not wait
// or grow. The test's timeout would end a run that did.
TEST_F(Durability, ASkipListThatIsNoRegularFileIsNotRead)
{
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{"KEPT.M86", data}})));
    ScratchDir scratch;
    ASSERT_EQ(mkfifo((scratch.path() / "fifo").c_str(), 0644), 0);
    for (const std::string& over : {(scratch.path() / "fifo").string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(over);
        const SkipListRun skip_list_run = with_skip_list(over);
        if (!skip_list_run.missing.empty()) {
            GTEST_SKIP() << skip_list_run.missing;
        }
        write_file(work() / "KEPT.M86", filled(50, 2));
        if (setxattr((work() / "KEPT.M86").c_str(), "user.note", "v", 1, 0) != 0) {
            GTEST_SKIP() << "the file system of the temporary folder holds no user attributes";
        }
        const ProgramRun result = run({}, {}, skip_list_run.wrapper);
        EXPECT_EQ(result.out, output_lines({"extract : KEPT.M86", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), (Files{{"KEPT.M86", data}}));
        EXPECT_EQ(attribute_names(work() / "KEPT.M86"), (std::vector<std::string>{"user.note"}));
    }
}

} // namespace
} // namespace zema::test
