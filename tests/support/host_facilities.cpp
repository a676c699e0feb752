/*
 * Runs small trial commands through run_program, from the root folder, and turns a failed one into
 * the reason a test skips with. A probe passes only on exit status 0, so a tool that cannot be
 * started, which gives 127, fails like one that refuses. Nothing is kept between calls, so each
 * call probes again.
 */
#include "host_facilities.h"

#include "program_runner.h"

#include <unistd.h>

namespace zema::test {

namespace {

// The first line of what a failed probe said.
std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

} // namespace

std::string missing_tools(const std::vector<std::string>& tools, const std::string& packages)
{
    std::string missing;
    for (const std::string& tool : tools) {
        // The word after the script becomes $0, so the shell never parses the tool's name as code.
        if (run_program({"sh", "-c", "command -v \"$0\"", tool}, "/").exit_status != 0) {
            missing += (missing.empty() ? "" : " ") + tool;
        }
    }
    return missing.empty() ? "" : "needs " + missing + " (Debian: " + packages + ")";
}

std::string cannot_trace()
{
    const ProgramRun probe = run_program({"strace", "-o", "/dev/null", "true"}, "/");
    return probe.exit_status == 0
               ? ""
               : "strace cannot trace here (not installed, or ptrace not allowed): " +
                     first_line(probe.err);
}

MountNamespace mount_namespace()
{
    std::vector<std::string> wrapper = {"unshare", "-m"};
    if (geteuid() != 0) {
        wrapper.push_back("-r");
    }
    std::vector<std::string> probe = wrapper;
    // The mount is tried too, since unshare can succeed where mounting is refused.
    probe.insert(probe.end(), {"sh", "-c", "mount -t tmpfs none /tmp"});
    const ProgramRun result = run_program(probe, "/");
    if (result.exit_status != 0) {
        return {.wrapper = {},
                .missing = "no private mount namespace with a mount of its own here (" +
                           first_line(result.err) + ")"};
    }
    return {.wrapper = wrapper, .missing = ""};
}

} // namespace zema::test
