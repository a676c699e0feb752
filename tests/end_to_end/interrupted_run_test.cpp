// The program interrupted while it writes. strace delivers the signal at a
// chosen system call: with error=EINTR the call is not made, so a write
// leaves its file empty. SIGINT, SIGTERM and SIGHUP make the run remove the
// file it is writing, flush the complete replacements that wait and move
// them into place, then end by that signal; a file that was there before
// keeps its bytes unless its replacement was complete. SIGKILL leaves what
// it finds, and a second run completes it. Under wine, SIGINT reaches the program as
// Ctrl-C, handled on a thread of its own while the write is retried, and
// the program ends with STATUS_CONTROL_C_EXIT, whose low byte is 0x3A.

#include "outcome.h"
#include "traced_run.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

constexpr int control_c_exit_status = 0x3A;

class InterruptedRun : public TracedRun {
  protected:
    void expect_ended_by(const ProgramRun& result, int signal_number)
    {
        if (program_under_test().windows) {
            EXPECT_EQ(result.exit_status, control_c_exit_status);
        } else {
            EXPECT_EQ(result.signal, signal_number);
            EXPECT_EQ(result.exit_status, -1);
        }
    }

    // Which of the program's close calls, counted as strace's inject counts
    // them, closes the temporary file of X.M86's replacement: found by a run
    // that strace shows each closed descriptor's path for.
    int close_of_temporary_file()
    {
        clear_work();
        write_file(work() / "X.M86", old);
        ScratchDir scratch;
        const fs::path log = scratch.path() / "strace.log";
        run_traced({"strace", "-o", log.string(), "-y", "-e", "trace=close"});
        const std::regex temporary(R"(^close\(\d+<.*/\.zema-extract-[0-9a-f]{16}\.tmp>\))");
        std::ifstream in(log);
        int call = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("close(")) {
                ++call;
                if (std::regex_search(line, temporary)) {
                    return call;
                }
            }
        }
        return 0;
    }
};

struct Signal {
    const char* name = "";
    int number = 0;
};
const Signal cleaning_signals[] = {
    {.name = "SIGINT", .number = SIGINT},
    {.name = "SIGTERM", .number = SIGTERM},
    {.name = "SIGHUP", .number = SIGHUP},
};

TEST_F(InterruptedRun, RemovesTheFileItWritesAndEndsByTheSignal)
{
    const int temporary_close = program_under_test().windows ? 0 : close_of_temporary_file();
    ASSERT_TRUE(program_under_test().windows || temporary_close > 0);
    for (const Signal& signal : cleaning_signals) {
        struct Case {
            const char* what = "";
            std::vector<std::string> wrapper = {};
            Files before = {}; // the old files, there before the run
            Files afterwards = {};
            bool on_wine = false;
        };
        const Case cases[] = {
            {.what = "the first entry's write",
             .wrapper = signal_on_write_to("A.M86", signal.name),
             .afterwards = {},
             .on_wine = true},
            {.what = "a later entry's write, a new name",
             .wrapper = signal_on_write_to("X.M86", signal.name),
             .afterwards = {{"A.M86", first}},
             .on_wine = true},
            {.what = "the replacement's write",
             .wrapper = signal_on_write(2, signal.name),
             .before = {{"X.M86", old}},
             .afterwards = {{"A.M86", first}, {"X.M86", old}},
             .on_wine = false},
            // The signal waits until the new file is known to the clean-up.
            {.what = "the entry's file being created",
             .wrapper = {"strace", "-o", "/dev/null", "-f", "-P", "X.M86", "-e", "trace=openat",
                         "-e", std::string("inject=openat:signal=") + signal.name + ":when=1"},
             .afterwards = {{"A.M86", first}},
             .on_wine = false},
            // The moves come at the end of the run, and the signal waits
            // until they are done: the name holds the new data.
            {.what = "the replacement being moved into place",
             .wrapper = signal_on_call("close", temporary_close, signal.name),
             .before = {{"X.M86", old}},
             .afterwards = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}},
             .on_wine = false},
            // X.M86's replacement waits, complete, for its flush when B.M26's
            // is cut short: the clean-up flushes X.M86's, moves it into
            // place, and removes B.M26's.
            {.what = "a replacement while another waits for its flush",
             .wrapper = signal_on_write(3, signal.name),
             .before = {{"X.M86", old}, {"B.M26", old}},
             .afterwards = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", old}},
             .on_wine = false},
            // The signal waits while the flush and the moves are made.
            {.what = "the waiting replacements' flush",
             .wrapper = signal_on_call("syncfs", 1, signal.name),
             .before = {{"X.M86", old}, {"B.M26", old}},
             .afterwards = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}},
             .on_wine = false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(signal.name) + " on " + c.what);
            if (program_under_test().windows && (!c.on_wine || signal.number != SIGINT)) {
                continue; // wine's own calls and its server's cannot be told apart here
            }
            clear_work();
            for (const auto& [name, bytes] : c.before) {
                write_file(work() / name, bytes);
            }
            const ProgramRun result = run_traced(c.wrapper);
            expect_ended_by(result, signal.number);
            EXPECT_EQ(files(), c.afterwards) << "no temporary file is left";
            // Standard output, a file here, is written out by the clean-up.
            for (const auto& [name, bytes] : c.afterwards) {
                if (complete.at(name) == bytes) {
                    EXPECT_NE(result.out.find(output_lines({"extract : " + name})),
                              std::string::npos)
                        << name << " is in place, and its line is missing:\n"
                        << result.out;
                }
            }
            EXPECT_EQ(result.out.find("done."), std::string::npos);
        }
    }
}

// A killed run leaves the one entry it was writing incomplete, or temporary
// files: the one being written, empty, and those that wait for their flush,
// complete. The second run writes every file in full and leaves the
// temporary files, which may be another run's.
TEST_F(InterruptedRun, AfterSigkillASecondRunCompletesEveryFile)
{
    const std::regex temporary_name(R"(\.zema-extract-[0-9a-f]{16}\.tmp)");
    struct Case {
        const char* what = "";
        std::vector<std::string> wrapper = {};
        Files before = {};                   // the old files, there before the run
        Files killed = {};                   // what the killed run leaves, temporary files left out
        std::vector<Bytes> temporaries = {}; // the temporary files' data, sorted
        bool on_wine = false;
    };
    const Case cases[] = {
        {.what = "on a new name",
         .wrapper = signal_on_write_to("X.M86", "SIGKILL"),
         .killed = {{"A.M86", first}, {"X.M86", {}}},
         .on_wine = true},
        {.what = "on the replacement",
         .wrapper = signal_on_write(2, "SIGKILL"),
         .before = {{"X.M86", old}},
         .killed = {{"A.M86", first}, {"X.M86", old}},
         .temporaries = {{}},
         .on_wine = false},
        // X.M86's replacement waits, complete, for its flush.
        {.what = "on a replacement while another waits",
         .wrapper = signal_on_write(3, "SIGKILL"),
         .before = {{"X.M86", old}, {"B.M26", old}},
         .killed = {{"A.M86", first}, {"X.M86", old}, {"B.M26", old}},
         .temporaries = {{}, replaced},
         .on_wine = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (program_under_test().windows && !c.on_wine) {
            continue;
        }
        clear_work();
        for (const auto& [name, bytes] : c.before) {
            write_file(work() / name, bytes);
        }
        const ProgramRun killed = run_traced(c.wrapper);
        EXPECT_EQ(killed.signal, SIGKILL);
        Files left = files();
        Files temporaries;
        std::vector<Bytes> temporary_data;
        for (auto at = left.begin(); at != left.end();) {
            if (std::regex_match(at->first, temporary_name)) {
                temporaries.insert(*at);
                temporary_data.push_back(at->second);
                at = left.erase(at);
            } else {
                ++at;
            }
        }
        std::sort(temporary_data.begin(), temporary_data.end());
        EXPECT_EQ(temporary_data, c.temporaries);
        EXPECT_EQ(left, c.killed);

        const ProgramRun again = run();
        EXPECT_EQ(again.out,
                  output_lines({"extract : A.M86", "extract : X.M86", "extract : B.M26", "done."}));
        EXPECT_EQ(again.exit_status, documented_status(Outcome::done));
        Files expected = complete;
        expected.insert(temporaries.begin(), temporaries.end());
        EXPECT_EQ(files(), expected);
    }
}

// Another run moves its complete file onto the name while this run's write
// fails: the run is stopped at that write until the other file is in place.
// It removes only the file it created, so the other run's file stays.
TEST_F(InterruptedRun, AFailedWriteRemovesOnlyTheRunsOwnFile)
{
    ScratchDir scratch;
    const fs::path other = scratch.path() / "other", log = scratch.path() / "strace.log";
    const Bytes others = filled(40, 7);
    write_file(other, others);
    const std::string script = R"(
        target=$1 other=$2 log=$3
        shift 3
        strace -o "$log" -f -P "$target" -e trace=write \
            -e inject=write:error=ENOSPC:signal=SIGSTOP:when=1 "$@" &
        tracer=$!
        until stopped=$(grep -m 1 'stopped by SIGSTOP' "$log" 2>/dev/null); do sleep 0.01; done
        mv "$other" "$target"
        kill -CONT "${stopped%% *}"
        wait $tracer
    )";
    const ProgramRun result =
        run_traced({"timeout", "60", "sh", "-c", script, "sh",
                    (fs::canonical(work()) / "X.M86").string(), other.string(), log.string()});
    EXPECT_EQ(result.out, output_lines({"extract : A.M86", "extract : X.M86", write_failed}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::write_failed));
    EXPECT_EQ(files(), (Files{{"A.M86", first}, {"X.M86", others}}));
}

} // namespace
} // namespace zema::test
