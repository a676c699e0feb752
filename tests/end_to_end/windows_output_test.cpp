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

// Runs the program by cmd under the code page, its arguments and
// redirections given after it.
void run_in_console(const fs::path& folder, const std::string& code_page,
                    const std::string& after_program)
{
    const std::vector<std::string>& command = program_under_test().command; // wine, the program
    std::string program = "Z:" + command.back();
    std::replace(program.begin(), program.end(), '/', '\\');
    const std::string line = "'" + command.front() + "' cmd /c \"chcp " + code_page + " >nul & " +
                             program + " " + after_program + "\"";
    run_program({"script", "-qec", line, "/dev/null"}, folder);
}

// What the program wrote to the file, which is then removed.
Bytes taken_file(const fs::path& file)
{
    const Bytes bytes = read_file(file);
    fs::remove(file);
    return bytes;
}

// What the program wrote to out.txt, run by cmd under the code page.
Bytes redirected_output(const fs::path& folder, const std::string& code_page)
{
    run_in_console(folder, code_page, "> out.txt");
    return taken_file(folder / "out.txt");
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

// The line to standard error takes its encoding from standard error alone:
// redirected under code page 65001 it is UTF-8, whether standard output is
// the console or a file too; under 932 it is Shift_JIS. The usage error
// names the unknown option "--ソ" as typed.
TEST_F(Extraction, RedirectedErrorFollowsAUtf8ConsoleWhateverStandardOutputIs)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "the Linux program writes UTF-8 everywhere";
    }
    if (run_program({"script", "-qec", "true", "/dev/null"}, "/").exit_status != 0) {
        GTEST_SKIP() << "script (util-linux) cannot make a pseudo-terminal here";
    }
    const std::string usage_error_start = "zema-extract: unknown option '--";
    const std::string usage_error_end = "'; see zema-extract --help\r\n";
    struct Case {
        const char* code_page = "";
        const char* redirections = "";
        std::string katakana_so = ""; // "ソ" in the line's encoding
    };
    const Case cases[] = {
        {.code_page = "65001", .redirections = "2> err.txt", .katakana_so = "\xE3\x82\xBD"},
        {.code_page = "65001",
         .redirections = "> out.txt 2> err.txt",
         .katakana_so = "\xE3\x82\xBD"},
        {.code_page = "932", .redirections = "2> err.txt", .katakana_so = "\x83\x5C"},
        {.code_page = "932", .redirections = "> out.txt 2> err.txt", .katakana_so = "\x83\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + c.redirections);
        clear_work(Keep::nothing);
        run_in_console(work(), c.code_page, std::string("--\xE3\x82\xBD ") + c.redirections);
        EXPECT_EQ(taken_file(work() / "err.txt"),
                  bytes_of(usage_error_start + c.katakana_so + usage_error_end));
        fs::remove(work() / "out.txt");
        EXPECT_EQ(files(), Files{});
    }
}

} // namespace
} // namespace zema::test
