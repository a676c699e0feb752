// Signals beyond Ctrl-C, kill and hang-up, delivered by strace at a chosen
// system call: every other signal that ends a program by default cleans up
// as those do, a second signal during the clean-up leaves the first to end
// the run, an ignored signal is never caught, and standard output's pipe
// closed by its reader still ends the run by SIGPIPE.

#include "outcome.h"
#include "traced_run.h"

#include <csignal>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

class Signals : public TracedRun {
  protected:
    void SetUp() override
    {
        TracedRun::SetUp();
        if (program_under_test().windows) {
            GTEST_SKIP() << "these are POSIX signals; wine's calls cannot be told apart from the "
                            "program's";
        }
    }
};

// Each signal at each of the program's writes in turn, cut short with
// EINTR: the entries' data, A.M86, X.M86 (a new file, or a replacement's
// temporary file) and B.M26, then the lines (standard output to a file is
// written only at the end). The run ends by that signal and leaves each name
// the entry's complete file or what it held before.
TEST_F(Signals, EverySignalThatEndsARunRemovesTheFileBeingWritten)
{
    struct Signal {
        const char* name;
        int number;
    };
    const Signal signals[] = {
        {"SIGQUIT", SIGQUIT},         {"SIGXCPU", SIGXCPU},   {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},         {"SIGALRM", SIGALRM},   {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},         {"SIGPWR", SIGPWR},     {"SIGIO", SIGIO},
        {"SIGSTKFLT", SIGSTKFLT},     {"SIGPIPE", SIGPIPE},   {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMIN+5", SIGRTMIN + 5}, {"SIGRTMAX", SIGRTMAX},
    };
    // What each write leaves when it is cut short, X.M86's old file aside.
    const Files at_write[] = {
        {},
        {{"A.M86", first}},
        {{"A.M86", first}, {"X.M86", replaced}},
        complete,
    };
    for (const Signal& signal : signals) {
        for (const bool old_file : {false, true}) {
            for (std::size_t write = 0; write < std::size(at_write); ++write) {
                SCOPED_TRACE(std::string(signal.name) + " at write " + std::to_string(write + 1) +
                             (old_file ? ", X.M86 there before" : ""));
                clear_work();
                Files afterwards = at_write[write];
                if (old_file) {
                    write_file(work() / "X.M86", old);
                    afterwards.try_emplace("X.M86", old);
                }
                const ProgramRun result =
                    run_traced({"strace", "-o", "/dev/null", "-f", "-e", "trace=write", "-e",
                                "inject=write:error=EINTR:signal=" + std::to_string(signal.number) +
                                    ":when=" + std::to_string(write + 1)});
                EXPECT_EQ(result.signal, signal.number);
                EXPECT_EQ(files(), afterwards) << "no temporary file is left";
            }
        }
    }
}

// SIGTERM comes as X.M86 is created, while interrupts are deferred; the
// clean-up then removes the file, and SIGINT comes as it does.
TEST_F(Signals, TheFirstSignalEndsTheRun)
{
    const ProgramRun result = run_traced(
        {"strace", "-o", "/dev/null", "-f", "-P", "X.M86", "-e", "trace=openat,unlinkat", "-e",
         "inject=openat:signal=SIGTERM:when=1", "-e", "inject=unlinkat:signal=SIGINT:when=1"});
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(files(), (Files{{"A.M86", first}}));
}

// nohup's way: a signal ignored when the run starts stays ignored whenever
// it comes. SIGHUP at each of the run's rt_sigaction calls, the ones that
// set the clean-up up among them, and so SIGUSR1 and SIGPIPE ignored the
// same way; and SIGHUP at X.M86's write, which it cuts short and which is
// then made again. Ignored, each changes nothing.
TEST_F(Signals, AnIgnoredSignalNeverEndsTheRun)
{
    const std::string count_script = R"(strace -f -c -e trace=rt_sigaction -o /dev/stdout "$@" |
        awk '$NF == "rt_sigaction" { print $4 }')";
    std::vector<std::string> counting = {"sh", "-c", count_script, "sh"};
    counting.insert(counting.end(), program_under_test().command.begin(),
                    program_under_test().command.end());
    const int calls = std::stoi(run_program(counting, work()).out);
    clear_work();
    ASSERT_GT(calls, 0);
    struct Case {
        std::string signal;
        std::string what;
        std::vector<std::string> traced;
    };
    std::vector<Case> cases;
    for (const std::string signal : {"HUP", "USR1", "PIPE"}) {
        for (int call = 1; call <= calls; ++call) {
            cases.push_back(
                {.signal = signal,
                 .what = "at rt_sigaction " + std::to_string(call),
                 .traced = signal_on_call("rt_sigaction", call, ("SIG" + signal).c_str())});
        }
    }
    std::vector<std::string> on_write = signal_on_write_to("X.M86", "SIGHUP");
    on_write.back() = "inject=write:error=EINTR:signal=SIGHUP:when=1";
    cases.push_back({.signal = "HUP", .what = "at X.M86's write", .traced = on_write});
    for (const Case& c : cases) {
        SCOPED_TRACE("SIG" + c.signal + " " + c.what);
        clear_work();
        std::vector<std::string> wrapper = {"sh", "-c", "trap '' " + c.signal + "; exec \"$@\"",
                                            "sh"};
        wrapper.insert(wrapper.end(), c.traced.begin(), c.traced.end());
        const ProgramRun result = run_traced(wrapper);
        EXPECT_EQ(result.out,
                  output_lines({"extract : A.M86", "extract : X.M86", "extract : B.M26", "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(files(), complete);
    }
}

// Standard output through a pipe whose reading end is already closed, with
// SIGPIPE at its default action: the lines, written at the end, end the run
// by SIGPIPE, as they did before it was cleaned up on, every file complete.
// (Ignored, SIGPIPE makes that write fail, and the run ends with status 4.)
// Standard output that failed once is written no more: an interrupt's
// clean-up after it leaves it as the run did, with one write in all.
TEST_F(Signals, TheCleanUpWritesNothingAfterAFailedWrite)
{
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int number = 0; number < 6000; ++number) {
        entries.emplace_back("F" + std::to_string(number) + ".M86", filled(10, 1));
    }
    write_archive(build_archive(sequential_layout(entries)));
    ScratchDir scratch;
    const std::string trace = (scratch.path() / "trace").string();
    const std::string script = R"(exec "$@" >/dev/full)";
    const ProgramRun result =
        run_allowing_errors({}, {"ASAN_OPTIONS=detect_leaks=0"},
                            {"sh", "-c", script, "sh", "strace", "-o", trace, "-e",
                             "trace=write,close", "-e", "inject=close:signal=SIGINT:when=5900"});
    EXPECT_EQ(result.signal, SIGINT);
    const Bytes traced = read_file(trace);
    const std::string calls(traced.begin(), traced.end());
    std::size_t writes = 0;
    for (std::size_t at = 0; (at = calls.find("write(1,", at)) != std::string::npos; ++at) {
        ++writes;
    }
    EXPECT_EQ(writes, 1u) << "standard output written after its write failed";
}

TEST_F(Signals, AClosedPipeOnStandardOutputEndsTheRunBySigpipe)
{
    ScratchDir scratch;
    const std::string script = R"(
        trap - PIPE
        mkfifo "$1/pipe" || exit 100
        exec 5<>"$1/pipe" 6>"$1/pipe" 5<&-
        shift
        exec "$@" >&6 6>&-
    )";
    const ProgramRun result = run({}, {}, {"sh", "-c", script, "sh", scratch.path().string()});
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(files(), complete);
}

} // namespace
} // namespace zema::test
