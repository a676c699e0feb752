// Pending renames that wait, complete, for the one flush that covers them:
// whatever stops the run, each earlier entry written in full still takes its
// name; a flush that fails fails every entry it covered and leaves their
// old files; an interrupt during a flush flushes and renames every pending
// file; and a batch larger than the descriptors the process may open is
// renamed in parts.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// The calls that fail a flush as a disk that reports a write-back error
// makes it fail: syncfs itself (Linux 5.8 and later), or the error of one
// file's own write-back, which older kernels report only there. strace
// injects EIO at the nth call.
struct FlushFailure {
    const char* what;
    std::string call;
    int nth;
};
const FlushFailure flush_failures[] = {
    {.what = "syncfs", .call = "syncfs", .nth = 1},
    {.what = "the second file's write-back", .call = "sync_file_range", .nth = 2},
};

class ReplacementBatch : public Extraction {
  protected:
    // Why no call of a flush can be made to fail here, or nothing.
    std::string why_no_flush_fails() const
    {
        if (program_under_test().windows) {
            return "Windows flushes each file by itself, with no call of the batch to fail";
        }
        return cannot_trace();
    }

    const Bytes first = filled(300, 1), replaced = filled(1000, 2), last = filled(70, 3);
    const Bytes old = filled(900, 9);

    // The ith entry's name, in the archive (code page 932) and on the disk
    // (UTF-8).
    struct EntryName {
        std::string in_archive;
        std::string on_disk;
    };
    using NameOf = EntryName (*)(std::size_t);

    // R<i>.M86: the same bytes in both.
    static EntryName r_name(std::size_t i)
    {
        const std::string name = "R" + std::to_string(i) + ".M86";
        return {name, name};
    }

    // "ソナ", then i in base 63 as three katakana from "ァ" (0x8340, U+30A1)
    // to "ミ" (0x837E, U+30DF), then ".M86": 14 bytes of code page 932, 19
    // of UTF-8, more than a string of the C++ library holds without the heap.
    static EntryName katakana_name(std::size_t i)
    {
        EntryName name{"\x83\x5C\x83\x69", "\xE3\x82\xBD\xE3\x83\x8A"};
        for (std::size_t digit = 0, rest = i; digit < 3; ++digit, rest /= 63) {
            const auto low = static_cast<unsigned>(rest % 63);
            const unsigned code_point = 0x30A1 + low;
            name.in_archive += {'\x83', static_cast<char>(0x40 + low)};
            name.on_disk += {static_cast<char>(0xE0 | code_point >> 12),
                             static_cast<char>(0x80 | (code_point >> 6 & 0x3F)),
                             static_cast<char>(0x80 | (code_point & 0x3F))};
        }
        name.in_archive += ".M86";
        name.on_disk += ".M86";
        return name;
    }

    // R0.M86 to R<count - 1>.M86, or the names that name_of gives, each over
    // an old file of its name: the archive, and the old files written into
    // the work folder. The entries hold the names on the disk.
    struct Replaced {
        std::vector<std::pair<std::string, Bytes>> entries;
        std::vector<Bytes> olds;
    };
    Replaced replace_many(std::size_t count, NameOf name_of = r_name)
    {
        Replaced made;
        std::vector<std::pair<std::string, Bytes>> in_archive;
        for (std::size_t i = 0; i < count; ++i) {
            const auto seed = static_cast<std::uint8_t>(i);
            const EntryName name = name_of(i);
            made.entries.emplace_back(name.on_disk, filled(200 + i % 50, seed));
            in_archive.emplace_back(name.in_archive, made.entries.back().second);
            made.olds.push_back(filled(100 + i % 30, static_cast<std::uint8_t>(seed + 128)));
            write_file(work() / name.on_disk, made.olds.back());
        }
        write_archive(build_archive(sequential_layout(in_archive)));
        return made;
    }

    // What the work folder holds, a line per file, in the order of the
    // entries: "R0.M86 old", "R1.M86 new", and any other file by its name
    // alone; compact, where the files themselves would print thousands of
    // bytes.
    std::vector<std::string> held(const Replaced& made) const
    {
        Files left = files();
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < made.entries.size(); ++i) {
            const auto& [name, data] = made.entries[i];
            const auto found = left.find(name);
            if (found == left.end()) {
                lines.push_back(name + " missing");
                continue;
            }
            lines.push_back(name + (found->second == data           ? " new"
                                    : found->second == made.olds[i] ? " old"
                                                                    : " other"));
            left.erase(found);
        }
        for (const auto& [name, data] : left) {
            lines.push_back(name);
        }
        return lines;
    }

    // The same lines when the entries from new_from to old_from hold their
    // new data and the rest their old data.
    static std::vector<std::string> expected(const Replaced& made, std::size_t new_from,
                                             std::size_t old_from)
    {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < made.entries.size(); ++i) {
            lines.push_back(made.entries[i].first +
                            (i >= new_from && i < old_from ? " new" : " old"));
        }
        return lines;
    }
};

// X.M86 and B.M26 are replaced; their one flush, at the end of the run,
// fails.
TEST_F(ReplacementBatch, AFailedFlushFailsEveryEntryItCovered)
{
    if (const std::string why = why_no_flush_fails(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    write_archive(
        build_archive(sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}})));
    for (const FlushFailure& c : flush_failures) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / "X.M86", old);
        write_file(work() / "B.M26", old);
        const ProgramRun result =
            run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                {"strace", "-o", "/dev/null", "-e", "trace=" + c.call, "-e",
                                 "inject=" + c.call + ":error=EIO:when=" + std::to_string(c.nth)});
        EXPECT_EQ(result.out, output_lines({"extract : A.M86", "extract : X.M86", "extract : B.M26",
                                            write_failed}));
        EXPECT_EQ(result.err, "zema-extract: X.M86: cannot write: Input/output error\n");
        EXPECT_EQ(result.exit_status, documented_status(Outcome::write_failed));
        EXPECT_EQ(files(), (Files{{"A.M86", first}, {"X.M86", old}, {"B.M26", old}}))
            << "no temporary file is left";
    }
}

// Two failures in one run: B.M26's name is a folder's, which stops the run,
// and then X.M86's pending replacement fails its flush, or is renamed and
// the folder's flush fails. The first in the run's order is told: X.M86's
// flush, an earlier entry's, whose old file stays; or B.M26's refusal,
// before the folder's flush that follows every rename.
TEST_F(ReplacementBatch, AnEarlierEntrysFailureIsToldBeforeALaterOnes)
{
    if (const std::string why = why_no_flush_fails(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    write_archive(
        build_archive(sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}})));
    struct Case {
        const char* failing; // the call that fails with EIO
        std::vector<std::string> lines;
        const char* reason;
        Files files;
    };
    const Case cases[] = {
        {"syncfs",
         {"extract : A.M86", "extract : X.M86", "extract : B.M26", write_failed},
         "zema-extract: X.M86: cannot write: Input/output error\n",
         {{"A.M86", first}, {"X.M86", old}}},
        {"fsync",
         {"extract : A.M86", "extract : X.M86", "extract : B.M26"},
         "zema-extract: B.M26: cannot replace: refused (folder): a folder has the name\n",
         {{"A.M86", first}, {"X.M86", replaced}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        clear_work();
        write_file(work() / "X.M86", old);
        fs::create_directory(work() / "B.M26");
        const std::string call = c.failing;
        const ProgramRun result =
            run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                {"strace", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                                 "inject=" + call + ":error=EIO"});
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.err, c.reason);
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(files(), c.files);
    }
}

// X.M86's replacement waits when a later entry stops the run: it takes its
// name all the same, and the run ends as that later entry says.
TEST_F(ReplacementBatch, ALaterFailureLeavesAnEarlierReplacementItsNewData)
{
    ArchiveLayout damaged = sequential_layout({{"A.M86", first}, {"X.M86", replaced}});
    damaged.records.push_back({"FAR.M26", 1u << 30, 4}); // far beyond the end of the file
    const Bytes in_order = build_archive(
        sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", filled(5000, 4)}}));
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::string> wrapper; // the command the program runs under
        bool folder_b;                    // B.M26 is a folder
        std::string last_line;            // after the last entry's line, if any
        Outcome outcome;
        bool on_windows;
    };
    const Case cases[] = {
        {.what = "a folder has the later entry's name",
         .archive = in_order,
         .wrapper = {},
         .folder_b = true,
         .last_line = "",
         .outcome = Outcome::cannot_create,
         .on_windows = true},
        {.what = "the later entry's data lies outside the archive",
         .archive = build_archive(damaged),
         .wrapper = {},
         .folder_b = false,
         .last_line = archive_damaged,
         .outcome = Outcome::archive_damaged,
         .on_windows = true},
        {.what = "the later entry's file reaches the file-size limit",
         .archive = in_order,
         .wrapper = {"prlimit", "--fsize=2048", "--"},
         .folder_b = false,
         .last_line = write_failed,
         .outcome = Outcome::write_failed,
         .on_windows = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (program_under_test().windows && !c.on_windows) {
            continue;
        }
        clear_work();
        write_archive(c.archive);
        write_file(work() / "X.M86", old);
        if (c.folder_b) {
            fs::create_directory(work() / "B.M26");
        }
        const ProgramRun result = run_allowing_errors({}, {}, c.wrapper);
        std::vector<std::string> lines = {"extract : A.M86", "extract : X.M86",
                                          c.archive == in_order ? "extract : B.M26"
                                                                : "extract : FAR.M26"};
        if (!c.last_line.empty()) {
            lines.push_back(c.last_line);
        }
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        EXPECT_EQ(files(), (Files{{"A.M86", first}, {"X.M86", replaced}}))
            << "no temporary file is left";
    }
}

// The first full batch's flush fails: its entries keep their old files,
// and the run stops there, at the 256th entry of the Linux program's batch,
// writing no later entry.
TEST_F(ReplacementBatch, AFailedFlushOfAFullBatchStopsTheRunThere)
{
    if (const std::string why = why_no_flush_fails(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr std::size_t batch = 256;
    for (const FlushFailure& c : flush_failures) {
        SCOPED_TRACE(c.what);
        clear_work();
        const Replaced made = replace_many(2 * batch + batch / 2);
        const ProgramRun result =
            run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                {"strace", "-o", "/dev/null", "-e", "trace=" + c.call, "-e",
                                 "inject=" + c.call + ":error=EIO:when=" + std::to_string(c.nth)});
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < batch; ++i) {
            lines.push_back("extract : " + made.entries[i].first);
        }
        lines.push_back(write_failed);
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.err, "zema-extract: R0.M86: cannot write: Input/output error\n");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(held(made), expected(made, 0, 0)) << "no temporary file is left";
    }
}

// 600 replacements: the first full batch is renamed, the second's flush
// fails and stops the run, and then the folder's flush, for the first
// batch's renames, fails too, or does not. The first failure is told: the
// second batch's first entry at its write, not the folder's last rename,
// whose slot the second batch has reused. So for names beyond ASCII too,
// whose text a slot holds on the heap.
TEST_F(ReplacementBatch, AFailedFolderFlushAfterAFailedBatchLeavesTheBatchsFailureTold)
{
    if (const std::string why = why_no_flush_fails(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr std::size_t batch = 256;
    struct Case {
        const char* what;
        NameOf name_of;
        bool folder_fails;
    };
    const Case cases[] = {
        {.what = "ASCII names, the folder's flush failing",
         .name_of = r_name,
         .folder_fails = true},
        {.what = "ASCII names, the folder flushed", .name_of = r_name, .folder_fails = false},
        {.what = "katakana names, the folder's flush failing",
         .name_of = katakana_name,
         .folder_fails = true},
        {.what = "katakana names, the folder flushed",
         .name_of = katakana_name,
         .folder_fails = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        const Replaced made = replace_many(2 * batch + 88, c.name_of);
        std::vector<std::string> wrapper = {"strace",
                                            "-o",
                                            "/dev/null",
                                            "-e",
                                            "trace=syncfs,fsync",
                                            "-e",
                                            "inject=syncfs:error=EIO:when=2"};
        if (c.folder_fails) {
            wrapper.insert(wrapper.end(), {"-e", "inject=fsync:error=EIO"});
        }
        const ProgramRun result = run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < 2 * batch; ++i) {
            lines.push_back("extract : " + made.entries[i].first);
        }
        lines.push_back(write_failed);
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.err, "zema-extract: " + made.entries[batch].first +
                                  ": cannot write: Input/output error\n");
        EXPECT_EQ(result.exit_status, documented_status(Outcome::write_failed));
        EXPECT_EQ(held(made), expected(made, 0, batch)) << "no temporary file is left";
    }
}

// X.M86 and B.M26 are replaced; at the end of the run their one flush
// succeeds, and then a step after it fails: X.M86's rename, which leaves
// its old file and removes the new one, or keeps the new one under its
// temporary name when the removal fails too, while B.M26's rename is made
// all the same; or the folder's flush, once both renames are made, which
// names the last of them.
TEST_F(ReplacementBatch, AFailureAfterTheLastFlushIsTold)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    write_archive(
        build_archive(sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}})));
    struct Case {
        const char* what;
        std::vector<std::string> injected; // strace's options
        std::string err;
        Outcome outcome;
        Files files;
        bool temporary_left; // with X.M86's new data
    };
    const Case cases[] = {
        {.what = "X.M86's rename fails",
         .injected = {"-e", "trace=rename", "-e", "inject=rename:error=EIO:when=1"},
         .err = "zema-extract: X.M86: cannot move: Input/output error\n",
         .outcome = Outcome::cannot_create,
         .files = {{"A.M86", first}, {"X.M86", old}, {"B.M26", last}},
         .temporary_left = false},
        {.what = "X.M86's rename fails, and so does the removal of its file",
         .injected = {"-e", "trace=rename,unlinkat", "-e", "inject=rename:error=EIO:when=1", "-e",
                      "inject=unlinkat:error=EIO"},
         .err = "zema-extract: X.M86: cannot move: Input/output error\n",
         .outcome = Outcome::write_failed,
         .files = {{"A.M86", first}, {"X.M86", old}, {"B.M26", last}},
         .temporary_left = true},
        {.what = "the folder's flush fails",
         .injected = {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO"},
         .err = "zema-extract: B.M26: cannot write: Input/output error\n",
         .outcome = Outcome::write_failed,
         .files = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}},
         .temporary_left = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / "X.M86", old);
        write_file(work() / "B.M26", old);
        std::vector<std::string> wrapper = {"strace", "-o", "/dev/null"};
        wrapper.insert(wrapper.end(), c.injected.begin(), c.injected.end());
        const ProgramRun result = run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
        std::vector<std::string> lines = {"extract : A.M86", "extract : X.M86", "extract : B.M26"};
        if (c.outcome == Outcome::write_failed) {
            lines.push_back(write_failed);
        }
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        Files left = files();
        std::vector<Bytes> temporaries;
        for (auto at = left.begin(); at != left.end();) {
            if (at->first.starts_with(".zema-extract-")) {
                temporaries.push_back(at->second);
                at = left.erase(at);
            } else {
                ++at;
            }
        }
        EXPECT_EQ(left, c.files);
        EXPECT_EQ(temporaries,
                  c.temporary_left ? std::vector<Bytes>{replaced} : std::vector<Bytes>{});
    }
}

// SIGINT comes as the first full batch's flush starts, and acts once the
// syncfs returns, not after the renames: the clean-up flushes the batch
// itself, renames its files into place in the run's order, and the run
// ends by the signal. strace holds the run's syncfs for a while.
TEST_F(ReplacementBatch, AnInterruptDuringAFlushLeavesEveryNameOldOrNewWhole)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "strace's signal at a chosen call is a Linux one";
    }
    if (const std::string missing = cannot_trace(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    constexpr std::size_t batch = 256;
    const Replaced made = replace_many(batch + batch / 2);
    const ProgramRun result =
        run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                            {"strace", "-o", "/dev/null", "-e", "trace=syncfs,rename", "-e",
                             "inject=syncfs:signal=SIGINT:delay_exit=300000:when=1"});
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(held(made), expected(made, 0, batch)) << "no temporary file is left";
}

// An interrupt whose clean-up cannot flush the pending files: each of them
// is removed, every name keeps its old file, and the one being written
// goes too.
TEST_F(ReplacementBatch, AnInterruptWhoseFlushFailsLeavesEveryNameOld)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "strace's signal at a chosen call is a Linux one";
    }
    if (const std::string missing = cannot_trace(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const Replaced made = replace_many(100);
    const ProgramRun result = run_allowing_errors(
        {}, {"ASAN_OPTIONS=detect_leaks=0"},
        {"strace", "-o", "/dev/null", "-e", "trace=write,syncfs", "-e",
         "inject=write:signal=SIGINT:when=50", "-e", "inject=syncfs:error=EIO:when=1"});
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(held(made), expected(made, 0, 0)) << "no temporary file is left";
}

// Standard output is a pipe of one page that nobody reads, and the run
// waits for it with its output buffer full and replacements pending. A
// signal then ends the run by that signal within 3 s: the pending
// replacements take their names, the file being written goes, and the
// lines that reach the pipe are whole and name files in place. A reader
// that starts to read as the signal is sent gets the line of every file in
// place. Under wine, SIGINT is Ctrl-C, and the run ends with
// STATUS_CONTROL_C_EXIT; a host pipe there does not tell the room it has,
// so the clean-up writes none of the buffer to it.
TEST_F(ReplacementBatch, ASignalWhileStandardOutputIsNotReadEndsTheRunAtOnce)
{
    // Lines of 25 bytes: 3,000 of them pass the pipe's page and the output
    // buffer's 64 KiB.
    constexpr std::size_t count = 3000;
    Replaced made;
    for (std::size_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%09zu.M86", i);
        made.entries.emplace_back(name, filled(20 + i % 7, static_cast<std::uint8_t>(i)));
        made.olds.push_back(filled(10 + i % 5, static_cast<std::uint8_t>(i + 128)));
    }
    write_archive(build_archive(sequential_layout(made.entries)));
    std::vector<std::string> all_lines;
    for (const auto& [name, data] : made.entries) {
        all_lines.push_back("extract : " + name);
    }
    struct Case {
        const char* signal_name;
        int signal;
        bool read_after_signal;
        bool on_wine;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, false, false}, {"SIGINT", SIGINT, false, true},
        {"SIGHUP", SIGHUP, false, false},   {"SIGTERM", SIGTERM, true, false},
        {"SIGINT", SIGINT, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal_name) +
                     (c.read_after_signal ? ", the pipe read once it is sent" : ", never read"));
        if (program_under_test().windows && !c.on_wine) {
            continue;
        }
        clear_work();
        for (std::size_t i = 0; i < count; ++i) {
            write_file(work() / made.entries[i].first, made.olds[i]);
        }
        int output[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(fcntl(output[0], F_SETFL, O_NONBLOCK), 0); // this process's end alone
        const pid_t program = start_program(program_under_test().command, work(), output[1]);
        close(output[1]);
        // The pipe full, and the run still going a while after.
        const auto started = std::chrono::steady_clock::now();
        int waiting = 0;
        int status = 0;
        while (ioctl(output[0], FIONREAD, &waiting) == 0 && waiting < 3000 &&
               waitpid(program, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(waitpid(program, &status, WNOHANG), 0)
            << "the run ended before its output filled the pipe";
        std::string out;
        const auto read_what_waits = [&] {
            char chunk[4096];
            for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
                out.append(chunk, static_cast<std::size_t>(got));
            }
        };
        kill(program, c.signal);
        const auto signalled = std::chrono::steady_clock::now();
        pid_t ended = 0;
        while ((ended = waitpid(program, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - signalled < std::chrono::seconds(3)) {
            if (c.read_after_signal) {
                read_what_waits();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(ended, program) << "the run did not end within 3 s of the signal";
        if (ended == 0) {
            kill(program, SIGKILL);
            waitpid(program, &status, 0);
        } else if (program_under_test().windows) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0x3A) << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        }
        read_what_waits();
        close(output[0]);

        const std::vector<std::string> left = held(made);
        std::size_t in_place = 0;
        while (in_place < count && left[in_place].ends_with(" new")) {
            ++in_place;
        }
        EXPECT_EQ(left, expected(made, 0, in_place)) << "no temporary file is left";
        std::string lines;
        std::size_t line_count = 0;
        while (line_count < count && lines.size() < out.size()) {
            lines += output_lines({all_lines[line_count++]});
        }
        EXPECT_EQ(out, lines) << "whole lines of the entries in order";
        EXPECT_LE(line_count, in_place + 1)
            << "a line for each file in place, and the one being written";
        if (c.read_after_signal) {
            EXPECT_GE(line_count, in_place) << "a line for each file in place";
        }
    }
}

// More replacements than the process may hold descriptors open: the waiting
// ones are moved when no more may be opened, and every file is written.
TEST_F(ReplacementBatch, ReplacementsBeyondTheDescriptorLimitAreAllMade)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "prlimit limits a Linux process";
    }
    std::vector<std::pair<std::string, Bytes>> entries;
    Files expected;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "F" + std::to_string(i) + ".M86";
        entries.emplace_back(name, filled(100 + static_cast<std::size_t>(i), 1));
        expected[name] = entries.back().second;
        write_file(work() / name, old);
    }
    write_archive(build_archive(sequential_layout(entries)));
    const ProgramRun result = run({}, {}, {"prlimit", "--nofile=24", "--"});
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done)) << result.out;
    EXPECT_EQ(files(), expected);
}

// Five descriptors: standard input, output and error, ZEMA_F and one more,
// which X.M86's pending replacement holds when the next entry's file is
// to be made. That one rename is made first, and the run goes on: for a new
// file, for another name's replacement, and for a replacement of the same
// name, whose file then takes its attributes from the name itself.
TEST_F(ReplacementBatch, OnePendingRenameAtTheDescriptorLimitIsMadeFirst)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "ulimit limits a Linux process";
    }
    const std::vector<std::string> five_descriptors = {
        "sh", "-c",
        "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 5; exec \"$@\"", "sh"};
    struct Case {
        const char* what;
        std::string second; // the next entry's name
        bool second_has_old;
        Files files;
    };
    const Case cases[] = {
        {.what = "a new file next",
         .second = "N.M86",
         .second_has_old = false,
         .files = {{"X.M86", replaced}, {"N.M86", last}}},
        {.what = "another name's replacement next",
         .second = "B.M26",
         .second_has_old = true,
         .files = {{"X.M86", replaced}, {"B.M26", last}}},
        {.what = "the same name's replacement next",
         .second = "X.M86",
         .second_has_old = false,
         .files = {{"X.M86", last}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_archive(build_archive(sequential_layout({{"X.M86", replaced}, {c.second, last}})));
        write_file(work() / "X.M86", old);
        fs::permissions(work() / "X.M86", fs::perms::owner_read | fs::perms::owner_write);
        if (c.second_has_old) {
            write_file(work() / c.second, old);
        }
        const ProgramRun result = run({}, {}, five_descriptors);
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "extract : " + c.second, "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(names_in(work()).size(), c.files.size() + 1) << "no temporary file is left";
        EXPECT_EQ(fs::status(work() / "X.M86").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

// As above, but X.M86's rename, made first at the descriptor limit, fails:
// the run stops there, telling X.M86's failure, and the next entry is
// written no file. Another name meets the limit at its decision, before its
// line; a second X.M86 is judged against the pending file, announced, and
// meets the limit as its own temporary file is made.
TEST_F(ReplacementBatch, AnEarlierRenameFailingAtTheDescriptorLimitIsTold)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "ulimit limits a Linux process";
    }
    if (program_under_test().sanitized) {
        GTEST_SKIP() << "UndefinedBehaviorSanitizer probes memory through a pipe, whose two "
                        "descriptors the limit does not leave";
    }
    if (const std::string missing = cannot_trace(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<std::string> wrapper = {
        "strace",
        "-o",
        "/dev/null",
        "-e",
        "trace=rename",
        "-e",
        "inject=rename:error=EIO:when=1",
        "sh",
        "-c",
        "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 5; exec \"$@\"",
        "sh"};
    struct Case {
        const char* what;
        std::string second;
        bool second_has_old;
        std::vector<std::string> lines;
        Files files;
    };
    const Case cases[] = {
        {.what = "a new file next",
         .second = "N.M86",
         .second_has_old = false,
         .lines = {"extract : X.M86"},
         .files = {{"X.M86", old}}},
        {.what = "another name's replacement next",
         .second = "B.M26",
         .second_has_old = true,
         .lines = {"extract : X.M86"},
         .files = {{"X.M86", old}, {"B.M26", old}}},
        {.what = "the same name's replacement next",
         .second = "X.M86",
         .second_has_old = false,
         .lines = {"extract : X.M86", "extract : X.M86"},
         .files = {{"X.M86", old}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_archive(build_archive(sequential_layout({{"X.M86", replaced}, {c.second, last}})));
        write_file(work() / "X.M86", old);
        if (c.second_has_old) {
            write_file(work() / c.second, old);
        }
        const ProgramRun result = run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.err, "zema-extract: X.M86: cannot move: Input/output error\n");
        EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(names_in(work()).size(), c.files.size() + 1) << "no temporary file is left";
    }
}

// 300 entries of one name over an old file: each complete one drops the
// pending rename of the name, whose file is removed unflushed, so a name
// costs no flush of its own, and the flushes are those of 300 names: a full
// batch of the Linux program's 256, its slots counted whether a rename
// still waits there or not, and the last part. The last entry's file takes the name.
TEST_F(ReplacementBatch, ARepeatedNameCostsNoFlushOfItsOwn)
{
    if (const std::string missing = why_no_flush_fails(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    std::vector<std::pair<std::string, Bytes>> entries;
    for (std::size_t i = 0; i < 300; ++i) {
        entries.emplace_back("SAME.M86", filled(100 + i, static_cast<std::uint8_t>(i)));
    }
    write_archive(build_archive(sequential_layout(entries)));
    write_file(work() / "SAME.M86", old);
    ScratchDir scratch;
    const fs::path trace = scratch.path() / "trace";
    const ProgramRun result = run({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                  {"strace", "-f", "-o", trace.string(), "-e", "trace=syncfs"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files(), (Files{{"SAME.M86", entries.back().second}}));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{"SAME.M86", "ZEMA_F"}));
    const Bytes traced = read_file(trace);
    const std::string calls(traced.begin(), traced.end());
    std::size_t flushes = 0;
    for (std::size_t at = 0; (at = calls.find("syncfs(", at)) != std::string::npos; ++at) {
        ++flushes;
    }
    EXPECT_EQ(flushes, 2u) << calls;
}

// Of three entries of one name over an old file of mode 0600 with a user
// attribute, each later one's complete file drops the pending one before:
// one rename in all, and the name ends with the last data, the old mode and
// the attribute.
TEST_F(ReplacementBatch, ASupersededPendingFileIsDroppedAndTheLastKeepsTheOldAttributes)
{
    if (const std::string missing = why_no_flush_fails(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"SAME.M86", filled(100, 1)}, {"SAME.M86", filled(200, 2)}, {"SAME.M86", filled(300, 3)}};
    write_archive(build_archive(sequential_layout(entries)));
    write_file(work() / "SAME.M86", old);
    fs::permissions(work() / "SAME.M86", fs::perms::owner_read | fs::perms::owner_write);
    if (setxattr((work() / "SAME.M86").c_str(), "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "the scratch folder holds no user attributes";
    }
    ScratchDir scratch;
    const fs::path trace = scratch.path() / "trace";
    const ProgramRun result =
        run({}, {"ASAN_OPTIONS=detect_leaks=0"},
            {"strace", "-f", "-o", trace.string(), "-e", "trace=rename,renameat,renameat2"});
    EXPECT_EQ(result.exit_status, 0);
    const Bytes traced = read_file(trace);
    const std::string calls(traced.begin(), traced.end());
    std::size_t renames = 0;
    for (std::size_t at = 0; (at = calls.find(" rename", at)) != std::string::npos; ++at) {
        ++renames;
    }
    EXPECT_EQ(renames, 1u) << calls;
    EXPECT_EQ(files(), (Files{{"SAME.M86", entries.back().second}}));
    EXPECT_EQ(names_in(work()), (std::vector<std::string>{"SAME.M86", "ZEMA_F"}));
    EXPECT_EQ(fs::status(work() / "SAME.M86").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    char value[8];
    EXPECT_EQ(getxattr((work() / "SAME.M86").c_str(), "user.note", value, sizeof value), 4);
}

} // namespace
} // namespace zema::test
