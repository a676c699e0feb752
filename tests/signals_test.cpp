// Signals beyond Ctrl-C, kill and hang-up, delivered by strace at a chosen
// system call: SIGQUIT and SIGXCPU clean up as the others do, a second
// signal during the clean-up leaves the first to end the run, a nohup'ed run
// never catches SIGHUP, and a file-size limit is a failed write.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <csignal>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

class Signals : public Extraction {
  protected:
    void SetUp() override
    {
        Extraction::SetUp();
        if (program_under_test().windows) {
            GTEST_SKIP() << "these are POSIX signals and limits; wine's calls cannot be told "
                            "apart from the program's";
        }
        if (const std::string missing = cannot_trace(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        write_archive(archive);
    }

    // The sanitizers' leak check cannot work under ptrace.
    ProgramRun run_traced(const std::vector<std::string>& wrapper)
    {
        return run({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
    }

    const Bytes first = filled(300, 1), replaced = filled(5000, 2), last = filled(70, 3);
    const Bytes old = filled(900, 9);
    const Bytes archive =
        build_archive(sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}}));
    const Files complete = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}};
};

// The signal at the program's second write, X.M86's data (standard output
// to a file is written only at the end), cut short with EINTR.
TEST_F(Signals, QuitAndCpuLimitRemoveTheFileBeingWritten)
{
    struct Case {
        const char* signal;
        int number;
        bool old_file; // X.M86 is there before the run: its replacement is cut short
        Files afterwards;
    };
    const Case cases[] = {
        {.signal = "SIGQUIT",
         .number = SIGQUIT,
         .old_file = false,
         .afterwards = {{"A.M86", first}}},
        {.signal = "SIGQUIT",
         .number = SIGQUIT,
         .old_file = true,
         .afterwards = {{"A.M86", first}, {"X.M86", old}}},
        {.signal = "SIGXCPU",
         .number = SIGXCPU,
         .old_file = false,
         .afterwards = {{"A.M86", first}}},
        {.signal = "SIGXCPU",
         .number = SIGXCPU,
         .old_file = true,
         .afterwards = {{"A.M86", first}, {"X.M86", old}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + (c.old_file ? " on a replacement" : " on a new file"));
        clear_work();
        if (c.old_file) {
            write_file(work() / "X.M86", old);
        }
        const ProgramRun result =
            run_traced({"strace", "-o", "/dev/null", "-f", "-e", "trace=write", "-e",
                        std::string("inject=write:error=EINTR:signal=") + c.signal + ":when=2"});
        EXPECT_EQ(result.signal, c.number);
        EXPECT_EQ(files(), c.afterwards) << "no temporary file is left";
    }
}

// SIGTERM comes as X.M86 is created, while interrupts are held back; the
// clean-up then removes the file, and SIGINT comes as it does.
TEST_F(Signals, TheFirstSignalEndsTheRun)
{
    const ProgramRun result = run_traced(
        {"strace", "-o", "/dev/null", "-f", "-P", "X.M86", "-e", "trace=openat,unlinkat", "-e",
         "inject=openat:signal=SIGTERM:when=1", "-e", "inject=unlinkat:signal=SIGINT:when=1"});
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(files(), (Files{{"A.M86", first}}));
}

// Under nohup, SIGHUP at each of the run's rt_sigaction calls, the ones
// that set the clean-up up among them: ignored, it changes nothing.
TEST_F(Signals, AnIgnoredHangUpNeverEndsTheRun)
{
    const std::string count_script = R"(strace -f -c -e trace=rt_sigaction -o /dev/stdout "$@" |
        awk '$NF == "rt_sigaction" { print $4 }')";
    std::vector<std::string> counting = {"sh", "-c", count_script, "sh"};
    counting.insert(counting.end(), program_under_test().command.begin(),
                    program_under_test().command.end());
    const int calls = std::stoi(run_program(counting, work()).out);
    clear_work();
    ASSERT_GT(calls, 0);
    for (int call = 1; call <= calls; ++call) {
        SCOPED_TRACE("SIGHUP at rt_sigaction " + std::to_string(call));
        clear_work();
        const ProgramRun result =
            run_traced({"sh", "-c", "trap '' HUP; exec \"$@\"", "sh", "strace", "-o", "/dev/null",
                        "-f", "-e", "trace=rt_sigaction", "-e",
                        "inject=rt_sigaction:signal=SIGHUP:when=" + std::to_string(call)});
        EXPECT_EQ(result.out,
                  output_lines({"extract : A.M86", "extract : X.M86", "extract : B.M26", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), complete);
    }
}

// A file-size limit below X.M86's size: the write fails as on a full disk,
// with its message and status 2, and nothing partial stays.
TEST_F(Signals, AFileSizeLimitIsAFailedWrite)
{
    struct Case {
        const char* what;
        bool old_file;
        Files afterwards;
    };
    const Case cases[] = {
        {.what = "a new file", .old_file = false, .afterwards = {{"A.M86", first}}},
        {.what = "a replacement",
         .old_file = true,
         .afterwards = {{"A.M86", first}, {"X.M86", old}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        if (c.old_file) {
            write_file(work() / "X.M86", old);
        }
        const ProgramRun result = run({}, {}, {"prlimit", "--fsize=2048", "--"});
        EXPECT_EQ(result.out, output_lines({"extract : A.M86", "extract : X.M86", write_failed}));
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(files(), c.afterwards);
    }
}

} // namespace
} // namespace zema::test
