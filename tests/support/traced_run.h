#pragma once

// The runs that strace signals or stops at a chosen system call, on one
// archive of three entries: A.M86, X.M86 and B.M26. X.M86 has an old file in
// the cases that replace one. Skipped where strace cannot trace.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <string>
#include <vector>

namespace zema::test {

// strace follows only the program's first thread, which makes the program's
// file calls: under wine, following the threads that wine starts and ends
// besides races strace's own calls, which then fail, and strace exits 1.
class TracedRun : public Extraction {
  protected:
    void SetUp() override
    {
        Extraction::SetUp();
        if (const std::string missing = cannot_trace(); !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        write_archive(archive);
    }

    // The sanitizers' leak check cannot work under ptrace. Under wine,
    // strace (the wrapper's first word) is attached to the program, which a
    // script starts and waits for: wine's server ends the program's threads
    // with signals of its own, and strace then at times fails (ptrace's
    // PTRACE_LISTEN answers EIO) and exits 1, which would hide the
    // program's status. The script ends as the program did.
    ProgramRun run_traced(const std::vector<std::string>& wrapper)
    {
        if (!program_under_test().windows || wrapper.empty() || wrapper.front() != "strace") {
            return run({}, {"ASAN_OPTIONS=detect_leaks=0"}, wrapper);
        }
        const std::string script = R"sh(
            count=$1 log=$2
            shift 2
            options=("${@:1:$count}")
            shift "$count"
            sh -c 'kill -STOP $$; exec "$@"' sh "$@" &
            program=$!
            strace "${options[@]}" -p "$program" 2>"$log" &
            tracer=$!
            until grep -qs attached "$log" || ! kill -0 "$tracer" 2>/dev/null; do sleep 0.01; done
            kill -CONT "$program"
            wait "$program"
            status=$?
            wait "$tracer"
            if [ "$status" -gt 128 ]; then
                trap - "$((status - 128))"
                kill -s "$((status - 128))" $$
            fi
            exit "$status"
        )sh";
        ScratchDir scratch;
        std::vector<std::string> attached = {"bash",
                                             "-c",
                                             script,
                                             "bash",
                                             std::to_string(wrapper.size() - 1),
                                             (scratch.path() / "strace.log").string()};
        attached.insert(attached.end(), wrapper.begin() + 1, wrapper.end());
        return run({}, {}, attached);
    }

    // The signal at every write to the entry's file: wine retries a write
    // that fails with EINTR. strace finds the file by the path the system
    // gives its descriptor, so the path is absolute, links resolved.
    std::vector<std::string> signal_on_write_to(const std::string& name, const char* signal) const
    {
        return {"strace",
                "-o",
                "/dev/null",
                "-P",
                (std::filesystem::canonical(work()) / name).string(),
                "-e",
                "trace=write",
                "-e",
                std::string("inject=write:error=EINTR:signal=") + signal + ":when=1+"};
    }

    // The signal at the program's nth write, which fails with EINTR:
    // standard output to a file is written only at the end, so each write
    // before is an entry's data.
    static std::vector<std::string> signal_on_write(int nth, const char* signal)
    {
        return {"strace",
                "-o",
                "/dev/null",
                "-e",
                "trace=write",
                "-e",
                std::string("inject=write:error=EINTR:signal=") + signal +
                    ":when=" + std::to_string(nth)};
    }

    // The signal as the program's nth call of that name starts; the call is
    // still made.
    static std::vector<std::string> signal_on_call(const char* call, int nth, const char* signal)
    {
        return {"strace",
                "-o",
                "/dev/null",
                "-e",
                std::string("trace=") + call,
                "-e",
                std::string("inject=") + call + ":signal=" + signal +
                    ":when=" + std::to_string(nth)};
    }

    const Bytes first = filled(300, 1), replaced = filled(5000, 2), last = filled(70, 3);
    const Bytes old = filled(900, 9);
    const Bytes archive =
        build_archive(sequential_layout({{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}}));
    const Files complete = {{"A.M86", first}, {"X.M86", replaced}, {"B.M26", last}};
};

} // namespace zema::test
