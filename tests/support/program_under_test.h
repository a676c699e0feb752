#pragma once

// The extractor that the end-to-end tests drive: the native program, or the
// Windows one under an emulator.

#include <string>
#include <vector>

namespace zema::test {

struct ProgramUnderTest {
    std::vector<std::string> command; // emulator, if any, then the program
    // The Windows program, run under wine: its standard output ends lines
    // with CR LF, device names are not file names, and wine stands between
    // it and the host's files.
    bool windows = false;
    // The Windows program built with the requests that wine lacks answered
    // as Microsoft documents them (tests/shims/documented_calls.cpp).
    bool documented_calls = false;
    // Built with the sanitizers, whose heap cannot be replaced.
    bool sanitized = false;
    // The Windows helper that holds a file open (tests/windows/hold_file.cpp),
    // under the emulator; empty when there is none.
    std::vector<std::string> hold_file;
    // The Windows helper that renames a folder again and again
    // (tests/windows/rename_folder.cpp), under the emulator; empty when there
    // is none.
    std::vector<std::string> rename_folder;
};

const ProgramUnderTest& program_under_test();

// The lines joined, each ended as the program under test ends them.
std::string output_lines(const std::vector<std::string>& lines);

} // namespace zema::test
