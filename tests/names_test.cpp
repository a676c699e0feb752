// Names as the platforms read them: Shift_JIS characters whose second byte
// is 0x5C, names that do not decode, control bytes, and the code page that
// decides where a name's characters start.

#include "extraction_fixture.h"

namespace zema::testing {
namespace {

namespace fs = std::filesystem;

struct JapaneseName {
    std::string shift_jis;
    std::string utf8;
};

// Each holds a character whose second byte is 0x5C, the byte of a backslash.
const JapaneseName sonata = {"\x83\x5C\x83\x69\x83\x5E.M86",
                             "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86"}; // "ソナタ.M86"
const JapaneseName ten = {"\x8F\x5C.M26", "\xE5\x8D\x81.M26"};            // "十.M26"
const JapaneseName table = {"\x95\x5C.M86", "\xE8\xA1\xA8.M86"};          // "表.M86"

// The name as the program under test prints it: the Windows program prints
// the bytes, the Linux program their UTF-8 form.
std::string shown(const JapaneseName& name)
{
    return program_under_test().windows ? name.shift_jis : name.utf8;
}

class RefusedNames : public Extraction {
  protected:
    // An entry of this name, between two plain ones: its line shows it as
    // given, then the run ends with status 2 and only the first file.
    void expect_refused(const std::string& name, const std::string& shown)
    {
        write_archive(build_archive(sequential_layout(
            {{"FIRST.M86", filled(3, 1)}, {name, filled(4, 2)}, {"NEXT.M86", {}}})));
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines({"extract : FIRST.M86", "extract : " + shown}));
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(files(), (Files{{"FIRST.M86", filled(3, 1)}}));
    }
};

// Under wine too the host's file system gets the UTF-8 names, as Windows
// decodes them in code page 932.
TEST_F(Extraction, JapaneseNamesWithABackslashByteAreExtracted)
{
    write_archive(build_archive(sequential_layout({{sonata.shift_jis, filled(5, 1)},
                                                   {ten.shift_jis, filled(6, 2)},
                                                   {table.shift_jis, filled(7, 3)},
                                                   {"NEXT.M86", filled(8, 4)}})));
    const ProgramRun result = run();
    EXPECT_EQ(result.out,
              output_lines({"extract : " + shown(sonata), "extract : " + shown(ten),
                            "extract : " + shown(table), "extract : NEXT.M86", "done."}));
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(files(), (Files{{sonata.utf8, filled(5, 1)},
                              {ten.utf8, filled(6, 2)},
                              {table.utf8, filled(7, 3)},
                              {"NEXT.M86", filled(8, 4)}}));
}

// A backslash of its own, after a character whose second byte is 0x5C too,
// would reach into a folder of that character's name.
TEST_F(RefusedNames, BackslashesOfTheirOwnAreStillRefused)
{
    const std::string dash_folder = "\xE2\x80\x95"; // "―", 81 5C in Shift_JIS
    fs::create_directory(work() / dash_folder);
    const JapaneseName names[] = {{"..\\S.M86", "..\\S.M86"},
                                  {"\x81\x5C\\S.M86", dash_folder + "\\S.M86"}};
    for (const JapaneseName& name : names) {
        SCOPED_TRACE(name.utf8);
        expect_refused(name.shift_jis, shown(name));
        EXPECT_TRUE(fs::is_empty(work() / dash_folder));
    }
}

// The same bytes in a Western code page, 1252, hold a real backslash:
// "ƒ\ƒiƒ^.M86". Windows, reading them in that code page, would write into a
// folder named "ƒ"; the Linux program reads names as code page 932 whatever
// the locale.
TEST_F(Extraction, TheCodePageDecidesWhereCharactersStart)
{
    const std::string f_hook_folder = "\xC6\x92"; // "ƒ", 83 in code page 1252
    fs::create_directory(work() / f_hook_folder);
    write_archive(build_archive(
        sequential_layout({{sonata.shift_jis, filled(5, 1)}, {"NEXT.M86", filled(8, 2)}})));
    // Wine gives a Windows program the code page of the locale.
    const ProgramRun result = run({}, {"LC_ALL=en_US.UTF-8"});
    if (program_under_test().windows) {
        EXPECT_EQ(result.out, output_lines({"extract : " + sonata.shift_jis}));
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_TRUE(files().empty());
    } else {
        EXPECT_EQ(result.out,
                  output_lines({"extract : " + sonata.utf8, "extract : NEXT.M86", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), (Files{{sonata.utf8, filled(5, 1)}, {"NEXT.M86", filled(8, 2)}}));
    }
    EXPECT_TRUE(fs::is_empty(work() / f_hook_folder));
}

// The Linux program cannot name a file by characters it cannot read. Each
// byte that does not decode is shown as "?", so the line stays UTF-8.
TEST_F(RefusedNames, NamesThatAreNotShiftJisAreRefusedOnLinux)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "the Windows program passes the bytes on to Windows unread";
    }
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"\x80.M86", "?.M86"},
        {"\xA0.M86", "?.M86"},
        {"\x83\x20.M86", "? .M86"}, // a lead byte with no valid second byte
        {"X.M86\x83", "X.M86?"},    // a lead byte at the end
        {"\x83\x5C\xFF.M26", sonata.utf8.substr(0, 3) + "?.M26"}, // "ソ", then FF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        expect_refused(c.name, c.shown);
    }
}

// A control byte would reach the terminal, where an escape sequence can
// clear the screen and a line feed can print a line that the run did not.
TEST_F(RefusedNames, NamesWithControlBytesAreRefusedAndShownWithout)
{
    const bool windows = program_under_test().windows;
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1B[2J\x1B[H.M86", "?[2J?[H.M86"},
        {"X\ndone.\n.M86", "X?done.?.M86"},
        {"\r\t\x01\x1F\x7F.M26", "?????.M26"},
        {"\x83\x5C\x1B.M86", (windows ? "\x83\x5C" : sonata.utf8.substr(0, 3)) + "?.M86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        expect_refused(c.name, c.shown);
    }
}

} // namespace
} // namespace zema::testing
