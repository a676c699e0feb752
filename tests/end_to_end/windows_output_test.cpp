// The Windows program's output to a file under a console whose output code
// page is 65001 (UTF-8), as after chcp 65001: PowerShell then decodes a
// pipe or a redirection as UTF-8, so the program writes UTF-8 there, and
// Shift_JIS under any other code page. Under wine, cmd gets a console when
// it runs in a pseudo-terminal; it sets the code page and redirects the
// program's output to a file.

#include "expected_messages.h"
#include "extraction_fixture.h"

#include <algorithm>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// What the program wrote to out.txt, run by cmd under the code page.
Bytes redirected_output(const fs::path& folder, const std::string& code_page)
{
    const std::vector<std::string>& command = program_under_test().command; // wine, the program
    std::string program = "Z:" + command.back();
    std::replace(program.begin(), program.end(), '/', '\\');
    const std::string line = "'" + command.front() + "' cmd /c \"chcp " + code_page + " >nul & " +
                             program + " > out.txt\"";
    run_program({"script", "-qec", line, "/dev/null"}, folder);
    const Bytes out = read_file(folder / "out.txt");
    fs::remove(folder / "out.txt");
    return out;
}

Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST_F(Extraction, RedirectedOutputFollowsAUtf8Console)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "the Linux program writes UTF-8 everywhere";
    }
    if (run_program({"script", "-qec", "true", "/dev/null"}, "/").exit_status != 0) {
        GTEST_SKIP() << "script (util-linux) cannot make a pseudo-terminal here";
    }
    struct Case {
        const char* code_page = "";
        std::string name = "";    // "ソ.M86" as the program writes it
        std::string missing = ""; // "ZEMA_Fをカレントに用意してください．"
    };
    const Case cases[] = {
        {.code_page = "65001",
         .name = "\xE3\x82\xBD.M86",
         .missing = utf8_messages.archive_missing},
        {.code_page = "932", .name = "\x83\x5C.M86", .missing = shift_jis_messages.archive_missing},
        {.code_page = "437", .name = "\x83\x5C.M86", .missing = shift_jis_messages.archive_missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        clear_work(Keep::nothing);
        EXPECT_EQ(redirected_output(work(), c.code_page), bytes_of(c.missing + "\r\n"));
        write_archive(build_archive(sequential_layout({{"\x83\x5C.M86", filled(5, 1)}})));
        EXPECT_EQ(redirected_output(work(), c.code_page),
                  bytes_of("extract : " + c.name + "\r\ndone.\r\n"));
        EXPECT_EQ(files(), (Files{{"\xE3\x82\xBD.M86", filled(5, 1)}}));
    }
}

} // namespace
} // namespace zema::test
