// Arguments, after GoogleTest's own:
//   --program PATH     the extractor to test; every test fails without it
//   --emulator PATH    run it under this emulator, such as wine
//   --crlf             expect CR LF line ends on standard output

#include "program_under_test.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string_view>

namespace zema::testing {

namespace {
ProgramUnderTest configured;
}

const ProgramUnderTest& program_under_test()
{
    return configured;
}

std::string output_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + configured.line_end;
    }
    return text;
}

} // namespace zema::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string program;
    std::string emulator;
    zema::testing::ProgramUnderTest& config = zema::testing::configured;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (argument == "--emulator" && i + 1 < argc) {
            emulator = argv[++i];
        } else if (argument == "--crlf") {
            config.line_end = "\r\n";
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (!emulator.empty()) {
        config.command.push_back(emulator);
        config.emulated = true;
    }
    if (!program.empty()) {
        config.command.push_back(program);
    }
    return RUN_ALL_TESTS();
}
