// Names decoded from code page 932 on both platforms and in every locale:
// Shift_JIS characters whose second byte is 0x5C, names that do not decode,
// control characters, names Windows would change or reach another file by,
// a C library with no converter, and the Windows console.

#include "expected_messages.h"
#include "extraction_fixture.h"
#include "outcome.h"

#include <regex>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

struct JapaneseName {
    std::string shift_jis;
    std::string utf8;
};

// Each holds a character whose second byte is 0x5C, the byte of a backslash.
const JapaneseName sonata = {.shift_jis = "\x83\x5C\x83\x69\x83\x5E.M86",
                             .utf8 = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86"}; // "ソナタ.M86"
const JapaneseName ten = {.shift_jis = "\x8F\x5C.M26", .utf8 = "\xE5\x8D\x81.M26"};   // "十.M26"
const JapaneseName table = {.shift_jis = "\x95\x5C.M86", .utf8 = "\xE8\xA1\xA8.M86"}; // "表.M86"

// The name as the program under test prints it to a file or a pipe: the
// Windows program the bytes, the Linux program their UTF-8 form.
std::string shown(const JapaneseName& name)
{
    return program_under_test().windows ? name.shift_jis : name.utf8;
}

// Wine gives a Windows program the ANSI code page of the locale: 932, 1252,
// 936 and 949. The Linux program reads names as code page 932 in any.
const std::string locales[] = {"ja_JP.UTF-8", "en_US.UTF-8", "zh_CN.UTF-8", "ko_KR.UTF-8"};

class Names : public Extraction {
  protected:
    // An entry of this name, between two plain ones: its line shows it as
    // given, then the run ends with status 2 and only the first file.
    void expect_refused(const std::string& name, const std::string& shown,
                        const std::vector<std::string>& env = {})
    {
        write_archive(build_archive(sequential_layout(
            {{"FIRST.M86", filled(3, 1)}, {name, filled(4, 2)}, {"NEXT.M86", {}}})));
        const Files before = files();
        const ProgramRun result = run({}, env);
        EXPECT_EQ(result.out, output_lines({"extract : FIRST.M86", "extract : " + shown}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::name_refused));
        Files after = before;
        after["FIRST.M86"] = filled(3, 1);
        EXPECT_EQ(files(), after);
    }
};

TEST_F(Names, JapaneseNamesGiveTheSameFilesInEveryLocale)
{
    write_archive(build_archive(sequential_layout({{sonata.shift_jis, filled(5, 1)},
                                                   {ten.shift_jis, filled(6, 2)},
                                                   {table.shift_jis, filled(7, 3)},
                                                   {"NEXT.M86", filled(8, 4)}})));
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        clear_work();
        const ProgramRun result = run({}, {"LC_ALL=" + locale});
        EXPECT_EQ(result.out,
                  output_lines({"extract : " + shown(sonata), "extract : " + shown(ten),
                                "extract : " + shown(table), "extract : NEXT.M86", "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(files(), (Files{{sonata.utf8, filled(5, 1)},
                                  {ten.utf8, filled(6, 2)},
                                  {table.utf8, filled(7, 3)},
                                  {"NEXT.M86", filled(8, 4)}}));
    }
}

// A backslash of its own, after a character whose second byte is 0x5C too,
// would reach into a folder of that character's name.
TEST_F(Names, BackslashesOfTheirOwnAreRefused)
{
    const std::string dash_folder = "\xE2\x80\x95"; // "―", 81 5C in Shift_JIS
    fs::create_directory(work() / dash_folder);
    const JapaneseName names[] = {
        {.shift_jis = "..\\S.M86", .utf8 = "..\\S.M86"},
        {.shift_jis = "\x81\x5C\\S.M86", .utf8 = dash_folder + "\\S.M86"},
    };
    for (const JapaneseName& name : names) {
        SCOPED_TRACE(name.utf8);
        expect_refused(name.shift_jis, shown(name));
        EXPECT_TRUE(fs::is_empty(work() / dash_folder));
    }
}

// No file can be named by characters that cannot be read, on either
// platform. Each byte that does not decode is shown as "?".
TEST_F(Names, NamesThatAreNotShiftJisAreRefused)
{
    struct Case {
        std::string name = {};
        JapaneseName shown = {};
    };
    const Case cases[] = {
        {.name = "\x80.M86", .shown = {.shift_jis = "?.M86", .utf8 = "?.M86"}},
        {.name = "\xA0.M86", .shown = {.shift_jis = "?.M86", .utf8 = "?.M86"}},
        // A lead byte with no valid second byte.
        {.name = "\x83\x20.M86", .shown = {.shift_jis = "? .M86", .utf8 = "? .M86"}},
        // A lead byte at the end.
        {.name = "X.M86\x83", .shown = {.shift_jis = "X.M86?", .utf8 = "X.M86?"}},
        // "ソ", then FF.
        {.name = "\x83\x5C\xFF.M26",
         .shown = {.shift_jis = "\x83\x5C?.M26", .utf8 = "\xE3\x82\xBD?.M26"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.utf8);
        expect_refused(c.name, shown(c.shown));
    }
}

// A control character would reach the terminal, where an escape sequence
// can clear the screen and a line feed can print a line that the run did not.
TEST_F(Names, NamesWithControlCharactersAreRefusedAndShownWithout)
{
    const bool windows = program_under_test().windows;
    struct Case {
        std::string name = {};  // the entry's bytes
        std::string shown = {}; // its line's, as the program under test prints them
    };
    const Case cases[] = {
        {.name = "\x1B[2J\x1B[H.M86", .shown = "?[2J?[H.M86"},
        {.name = "X\ndone.\n.M86", .shown = "X?done.?.M86"},
        {.name = "\r\t\x01\x1F\x7F.M26", .shown = "?????.M26"},
        {.name = "\x83\x5C\x1B.M86",
         .shown = (windows ? "\x83\x5C" : sonata.utf8.substr(0, 3)) + "?.M86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        expect_refused(c.name, c.shown);
    }
}

// Windows drops a trailing dot or space: such an entry would replace
// KEEP.M86 while its line names another file.
TEST_F(Names, TrailingDotsAndSpacesNeverReachAnotherFile)
{
    const std::string names[] = {"KEEP.M86.", "KEEP.M86 "};
    for (const std::string& locale : locales) {
        for (const std::string& name : names) {
            SCOPED_TRACE(locale + " [" + name + "]");
            clear_work();
            write_file(work() / "KEEP.M86", bytes_of("keep"));
            if (program_under_test().windows) {
                expect_refused(name, name, {"LC_ALL=" + locale});
            } else {
                write_archive(build_archive(sequential_layout({{name, filled(4, 2)}})));
                const ProgramRun result = run({}, {"LC_ALL=" + locale});
                EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
                EXPECT_EQ(files(), (Files{{"KEEP.M86", bytes_of("keep")}, {name, filled(4, 2)}}));
            }
        }
    }
}

// On Windows an 8.3 short name opens the long-named file it belongs to;
// LONG~FRJ.M86 is wine's short name of LONGNAMESONG.M86. The entry's line
// names another file than the one it would replace, so it is refused. A name
// in other letter case names the same file on Windows, which it replaces.
TEST_F(Names, AShortNameNeverReplacesItsLongNamedFile)
{
    const bool windows = program_under_test().windows;
    const std::string alias = "LONG~FRJ.M86";
    for (const std::string& locale : locales) {
        SCOPED_TRACE(locale);
        clear_work();
        write_file(work() / "LONGNAMESONG.M86", bytes_of("long"));
        if (windows) {
            expect_refused(alias, alias, {"LC_ALL=" + locale});
        } else {
            write_archive(build_archive(sequential_layout({{alias, filled(4, 2)}})));
            EXPECT_EQ(run({}, {"LC_ALL=" + locale}).exit_status, documented_status(Outcome::done));
            EXPECT_EQ(files(),
                      (Files{{"LONGNAMESONG.M86", bytes_of("long")}, {alias, filled(4, 2)}}));
        }
    }
    clear_work();
    write_file(work() / "CASE.M86", bytes_of("case"));
    write_archive(build_archive(sequential_layout({{"Case.M86", filled(4, 2)}})));
    EXPECT_EQ(run().exit_status, documented_status(Outcome::done));
    const Files replaced = {{"CASE.M86", filled(4, 2)}};
    const Files respelled = {{"Case.M86", filled(4, 2)}};
    const Files beside = {{"CASE.M86", bytes_of("case")}, {"Case.M86", filled(4, 2)}};
    if (windows) {
        EXPECT_TRUE(files() == replaced || files() == respelled);
    } else {
        EXPECT_EQ(files(), beside);
    }
}

// musl has no converter for code page 932: a name beyond ASCII cannot be
// read there, which the run says. The ASCII names before it are extracted.
TEST_F(Names, WithoutAConverterTheRunSaysSo)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "wine has no LD_PRELOAD";
    }
    if (program_under_test().sanitized) {
        GTEST_SKIP() << "the sanitizers' runtime must come first among preloaded libraries";
    }
    write_archive(build_archive(sequential_layout(
        {{"FIRST.M86", filled(3, 1)}, {sonata.shift_jis, filled(4, 2)}, {"NEXT.M86", {}}})));
    const ProgramRun result = run({}, {"LD_PRELOAD=" ZEMA_FAIL_ICONV_LIBRARY});
    EXPECT_EQ(result.out,
              output_lines({"extract : FIRST.M86", "extract : ?\\?i?^.M86", names_not_converted}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::names_not_converted));
    EXPECT_EQ(files(), (Files{{"FIRST.M86", filled(3, 1)}}));
}

// The console's text as the terminal gets it: the program under wine in a
// pseudo-terminal wide enough for every line, wine's escape sequences and
// carriage returns left out. The console is the program's own, so it ends
// with its prompt and waits for Enter, which comes as a carriage return once
// the prompt shows in the typescript. The terminal's own echo is off, as it
// would echo a carriage return that comes before wine reads the console.
std::string console_text(const fs::path& folder, const std::string& locale,
                         const std::vector<std::string>& arguments = {})
{
    const ScratchDir scratch;
    const std::string typescript = (scratch.path() / "typescript").string();
    std::string command = "stty cols 200 -icrnl -echo && exec";
    for (const std::string& part : program_under_test().command) {
        command += " '" + part + "'";
    }
    for (const std::string& part : arguments) {
        command += " '" + part + "'";
    }
    const char* script = R"sh(
        typescript=$1
        (
            tries=0
            until grep -aq Enter "$typescript" 2>/dev/null || [ "$tries" -ge 1200 ]; do
                sleep 0.05
                tries=$((tries + 1))
            done
            printf '\r'
        ) | script -qfec "$0" "$typescript"
    )sh";
    const ProgramRun result =
        run_program({"sh", "-c", script, command, typescript}, folder, {"LC_ALL=" + locale});
    static const std::regex escapes(
        "\x1B(\\[[0-9;?]*[A-Za-z]|\\][^\x07]*\x07|[()][0-9A-Z]|[=>])|\r");
    return std::regex_replace(result.out, escapes, "");
}

// The console shows the characters in its own code page, whatever that is:
// the lines reach it as UTF-16, and the terminal gets UTF-8.
TEST_F(Names, TheWindowsConsoleShowsTheCharactersInEveryCodePage)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "a Linux terminal gets the UTF-8 bytes as they are";
    }
    const std::string missing = utf8_messages.archive_missing;
    // "Enterキーを押すと終了します．", then the Enter that the terminal echoes.
    const std::string prompt = utf8_messages.press_enter;
    for (const std::string locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        clear_work(Keep::nothing);
        // The reason comes first, in the system's words for the locale.
        const std::string reason = "zema-extract: ZEMA_F: cannot open: ";
        const std::string missing_run = console_text(work(), locale);
        EXPECT_TRUE(missing_run.starts_with(reason)) << missing_run;
        const std::size_t reason_end = missing_run.find('\n');
        EXPECT_GT(reason_end, reason.size()) << missing_run;
        EXPECT_EQ(missing_run.substr(reason_end + 1), missing + "\n" + prompt + "\n\n");
        write_archive(build_archive(sequential_layout({{sonata.shift_jis, filled(5, 1)}})));
        EXPECT_EQ(console_text(work(), locale),
                  "extract : " + sonata.utf8 + "\ndone.\n" + prompt + "\n\n");
        EXPECT_EQ(files(), (Files{{sonata.utf8, filled(5, 1)}}));
    }
}

// A usage error shows an argument as the run's output shows a name: the
// Windows program's line to a pipe in Shift_JIS, the Linux program's with
// the argument's own bytes.
TEST_F(Names, AUsageErrorShowsAnArgumentInTheOutputEncoding)
{
    const ProgramRun result = run_allowing_errors({"x", sonata.utf8});
    EXPECT_EQ(result.exit_status, documented_status(Outcome::usage_error));
    const std::string line = output_lines({"zema-extract: one archive only: '" + shown(sonata) +
                                           "' follows 'x'; see zema-extract --help"});
    if (program_under_test().windows) { // wine may write lines of its own first
        EXPECT_TRUE(result.err.ends_with(line)) << result.err;
    } else {
        EXPECT_EQ(result.err, line);
    }
}

// Two items dropped on the program are two operands: the usage error shows
// in the console's own characters, and the window waits for Enter before it
// closes.
TEST_F(Names, AUsageErrorInAConsoleOfItsOwnWaitsForEnter)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "a Linux program has no console of its own";
    }
    const std::string prompt = utf8_messages.press_enter;
    for (const std::string locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(console_text(work(), locale, {"ゲーム", "音楽"}),
                  "zema-extract: one archive only: '音楽' follows 'ゲーム'; see zema-extract "
                  "--help\n" +
                      prompt + "\n\n");
    }
}

} // namespace
} // namespace zema::test
