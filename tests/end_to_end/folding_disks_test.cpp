// The disks that users extract onto from Windows' world: a USB stick's exFAT
// and a dual-boot machine's NTFS partition, both of which ignore letter
// case, mounted through their FUSE drivers on loop images. The archive and
// a file in another letter case are one file there, and the run and the
// listing both find that out from the system at each name. A replacement's
// data reaches the disk before its rename, though the daemon gets no syncfs.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <cstdint>
#include <cstdlib>
#include <linux/fuse.h>
#include <ostream>
#include <string>
#include <sys/types.h>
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
};

const Disk disks[] = {
    {"exFAT",
     {"mkfs.exfat", "mount.exfat-fuse", "losetup"},
     "exfatprogs, exfat-fuse, util-linux",
     R"(truncate -s 64M "$1" && mkfs.exfat "$1" >/dev/null && device=$(losetup -f --show "$1") &&
        echo "$device" >"$3" && mount.exfat-fuse "$device" "$2" 2>/dev/null)",
     false},
    {"NTFS",
     {"mkntfs", "lowntfs-3g"},
     "ntfs-3g",
     R"(truncate -s 64M "$1" && mkntfs -F -Q "$1" >/dev/null 2>&1 &&
        lowntfs-3g -o ignore_case "$1" "$2")",
     true},
};

void PrintTo(const Disk& disk, std::ostream* os)
{
    *os << disk.name;
}

// The work folder is the disk's root while the test runs.
class FoldingDisk : public Extraction, public ::testing::WithParamInterface<Disk> {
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
            const Bytes bytes = read_file(process.path() / "cmdline");
            const std::string arguments(bytes.begin(), bytes.end());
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
        const ProgramRun listed = run({"--list", c.argument});
        EXPECT_EQ(listed_whats(listed.out), (std::vector<std::string>{"refused:archive", "not"}));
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
// entries of such names write one file; and a second run replaces all.
TEST_P(FoldingDisk, ANameInAnotherLetterCaseIsOneFile)
{
    write_archive(build_archive(sequential_layout(
        {{"A.M86", data_of("A.M86")}, {"a.M86", data_of("a.M86")}, {"X.M86", data_of("X.M86")}})));
    write_file(work() / "x.M86", data_of("the old x.M86"));
    const std::vector<std::string> first = {"superseded", "replace", "replace"};
    const std::vector<std::string> again = {"superseded", "replace", "replace"};
    for (const auto& whats : {first, again}) {
        const ProgramRun listed = run({"--list"});
        EXPECT_EQ(listed_whats(listed.out), whats);
        EXPECT_EQ(listed.exit_status, 0);
        const ProgramRun result = run();
        EXPECT_EQ(result.out, "extract : A.M86\nextract : a.M86\nextract : X.M86\ndone.\n");
        EXPECT_EQ(result.exit_status, 0);
        const std::vector<std::string> names = names_in(work());
        ASSERT_EQ(names.size(), 3u) << "one file for each name, whatever its letter case";
        EXPECT_EQ(read_file(work() / "A.M86"), data_of("a.M86"));
        EXPECT_EQ(read_file(work() / "X.M86"), data_of("X.M86"));
    }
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
            return static_cast<long>(header[from] | header[from + 1] << 8 | header[from + 2] << 16 |
                                     static_cast<std::uint32_t>(header[from + 3]) << 24);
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
        until grep -q attached "$trace.log" || ! kill -0 "$tracer" 2>/dev/null; do sleep 0.01; done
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

INSTANTIATE_TEST_SUITE_P(EachDisk, FoldingDisk, ::testing::ValuesIn(disks),
                         [](const ::testing::TestParamInfo<Disk>& disk) {
                             return std::string(disk.param.name);
                         });

} // namespace
} // namespace zema::test
