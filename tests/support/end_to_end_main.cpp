// Arguments, after GoogleTest's own:
//   --program PATH     the extractor to test; every test fails without it
//   --emulator PATH    run it under this emulator, such as wine
//   --windows          it is the Windows program, run under wine
//   --documented-calls it answers the calls that wine lacks as documented
//   --sanitized        it is built with the sanitizers
//   --hold-file PATH   the Windows helper that holds a file open
//   --rename-folder PATH the Windows helper that renames a folder

#include "extraction_fixture.h"
#include "program_under_test.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>
#include <utility>

namespace zema::test {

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
        text += line + (configured.windows ? "\r\n" : "\n");
    }
    return text;
}

} // namespace zema::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string program;
    std::string emulator;
    std::string hold_file;
    std::string rename_folder;
    zema::test::ProgramUnderTest& config = zema::test::configured;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (argument == "--emulator" && i + 1 < argc) {
            emulator = argv[++i];
        } else if (argument == "--windows") {
            config.windows = true;
        } else if (argument == "--documented-calls") {
            config.documented_calls = true;
        } else if (argument == "--hold-file" && i + 1 < argc) {
            hold_file = argv[++i];
        } else if (argument == "--rename-folder" && i + 1 < argc) {
            rename_folder = argv[++i];
        } else if (argument == "--sanitized") {
            config.sanitized = true;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    if (!emulator.empty()) {
        config.command.push_back(emulator);
    }
    if (!program.empty()) {
        // The tests run it from their own folders.
        config.command.push_back(std::filesystem::absolute(program).string());
    }
    for (const auto& [path, command] : {std::pair{&hold_file, &config.hold_file},
                                        std::pair{&rename_folder, &config.rename_folder}}) {
        if (!path->empty()) {
            if (!emulator.empty()) {
                command->push_back(emulator);
            }
            command->push_back(std::filesystem::absolute(*path).string());
        }
    }
    zema::test::expect_messages_of(config);
    return RUN_ALL_TESTS();
}
