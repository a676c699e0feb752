#pragma once

// Runs a program in a folder of its own and captures what it leaves.

#include <filesystem>
#include <string>
#include <vector>

namespace zema::test {

struct ProgramRun {
    int exit_status; // -1 when the program did not exit normally
    int signal;      // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

// Runs command[0] with the rest as arguments, in directory, with extra_env
// ("NAME=value") added to the environment.
ProgramRun run_program(const std::vector<std::string>& command,
                       const std::filesystem::path& directory,
                       const std::vector<std::string>& extra_env = {});

// Starts command[0] with the rest as arguments, in directory, with its
// standard output on the descriptor, and returns at once: the child's pid,
// which the caller waits for.
int start_program(const std::vector<std::string>& command, const std::filesystem::path& directory,
                  int output);

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace zema::test
