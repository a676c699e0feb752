#pragma once

// The extractor that the end-to-end tests drive: the native program, or the
// Windows one under an emulator.

#include <string>
#include <vector>

namespace zema::testing {

struct ProgramUnderTest {
    std::vector<std::string> command; // emulator, if any, then the program
    std::string line_end = "\n";      // what a "\n" of the program becomes on standard output
    bool emulated = false;
};

const ProgramUnderTest& program_under_test();

// The lines joined, each ended as the program under test ends them.
std::string output_lines(const std::vector<std::string>& lines);

} // namespace zema::testing
