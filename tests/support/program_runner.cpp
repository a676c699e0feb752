/*
 * Runs a command as a child process in a given folder, and either waits for it and collects its
 * status, signal and two output streams, or leaves it running for the caller to wait for. A waited
 * run sends both streams to temporary files and reads them once the child is gone, so a long
 * output cannot fill a pipe and block it. A silent status 1 from a command that names wine is
 * tried again. A waited run that cannot be set up aborts the tests, while a child that cannot
 * start its program exits with 127.
 */
#include "program_runner.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zema::test {

namespace {

std::string read_all(std::FILE* file)
{
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so
    // reading without the rewind would begin at the end of the output.
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    return text;
}

ProgramRun run_once(const std::vector<std::string>& command, const std::filesystem::path& directory,
                    const std::vector<std::string>& extra_env)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr || command.empty()) {
        std::abort();
    }

    std::vector<std::string> environment = extra_env;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view inherited(*variable);
        // The name keeps its "=", so an added LANGUAGE=ja does not drop an inherited LANG.
        const std::string_view name = inherited.substr(0, inherited.find('=') + 1);
        bool overridden = false;
        for (const std::string& added : extra_env) {
            overridden = overridden || added.starts_with(name);
        }
        if (!overridden) {
            environment.emplace_back(inherited);
        }
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.c_str()) != 0 || dup2(fileno(out), STDOUT_FILENO) < 0 ||
            dup2(fileno(err), STDERR_FILENO) < 0) {
            _exit(127);
        }
        // The search for argv[0] uses this process's PATH; a PATH in extra_env reaches the program
        // but does not change which file is started.
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child) {
        std::abort();
    }
    ProgramRun run{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                   WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0, read_all(out),
                   read_all(err)};
    std::fclose(out);
    std::fclose(err);
    return run;
}

// A command that starts wine, directly or under a wrapper.
bool starts_wine(const std::vector<std::string>& command)
{
    for (const std::string& word : command) {
        if (std::filesystem::path(word).filename().string().starts_with("wine")) {
            return true;
        }
    }
    return false;
}

} // namespace

// Now and then a wine start ends with status 1 and no word on either
// stream before the program runs (docs/testing.md); the program itself
// never ends so. Such a start is made again, at most twice, and said.
int start_program(const std::vector<std::string>& command, const std::filesystem::path& directory,
                  int output)
{
    // A copy, because execvp wants pointers to writable characters. Standard error is not
    // redirected, so it stays the tests' own.
    std::vector<std::string> arguments = command;
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t program = fork();
    if (program == 0) {
        if (chdir(directory.c_str()) != 0 || dup2(output, STDOUT_FILENO) < 0) {
            _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return program;
}

ProgramRun run_program(const std::vector<std::string>& command,
                       const std::filesystem::path& directory,
                       const std::vector<std::string>& extra_env)
{
    constexpr int wine_starts = 3;
    ProgramRun run = run_once(command, directory, extra_env);
    for (int start = 1; start < wine_starts && run.exit_status == 1 && run.out.empty() &&
                        run.err.empty() && starts_wine(command);
         ++start) {
        std::fprintf(stderr, "note: wine ended with status 1 and no output before the program ran; "
                             "started again (docs/testing.md)\n");
        run = run_once(command, directory, extra_env);
    }
    // The last start's result stands, even if it too was silent with status 1.
    return run;
}

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the six X's in place, so the string holds the folder's real name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zema-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The overload that takes an error code reports a failed removal there instead of throwing
    // from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace zema::test
