// --help, -h, /? and --version: they answer on standard output, exit 0 and
// touch nothing, even beside an archive; any other argument is ignored.

#include "extraction_fixture.h"
#include "outcome.h"

#include <algorithm>

namespace zema::test {
namespace {

const Bytes sample_entry = bytes_of("sample");

// A ZEMA_F whose extraction would write SAMPLE.M86.
Bytes archive_with_one_entry()
{
    return build_archive(sequential_layout({{"SAMPLE.M86", sample_entry}}));
}

class FrontDoor : public Extraction, public ::testing::WithParamInterface<const char*> {};

TEST_P(FrontDoor, HelpPrintsUsageAndWritesNothing)
{
    write_archive(archive_with_one_entry());
    const ProgramRun result = run({GetParam()});
    EXPECT_EQ(result.exit_status, status_of(Outcome::done));
    EXPECT_TRUE(files().empty());
    const std::string& out = result.out;
    const std::string usage = "Usage: zema-extract [--help | -h | /? | --version | --list | -l]";
    EXPECT_EQ(out.rfind(output_lines({usage}), 0), 0u) << out;
    for (const char* line :
         {"Exit status: 0 when every entry was handled; 1 to 4 tell what failed.",
          "  --help, -h, /?  print this help and exit",
          "  --version       print the version and exit",
          "  --list, -l      list ZEMA_F's entries and what the run would do with"}) {
        EXPECT_NE(out.find(output_lines({line})), std::string::npos) << line << "\n" << out;
    }
    // Where the manual is, last: in the .deb, the zip and the source tree.
    const std::string manual =
        output_lines({"Every message and exit status is explained in the manual:",
                      "  man zema-extract           where the .deb is installed",
                      "  zema-extract.txt           beside the program, from the zip",
                      "  man -l man/zema-extract.1  in the source tree"});
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), manual.size())), manual) << out;
    EXPECT_EQ(out.find("SAMPLE.M86"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachSpelling, FrontDoor, ::testing::Values("--help", "-h", "/?"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string spelling = info.param;
                             return spelling == "--help" ? "DashDashHelp"
                                    : spelling == "-h"   ? "DashH"
                                                         : "SlashQuestionMark";
                         });

TEST_F(Extraction, VersionPrintsTheProjectVersionAndWritesNothing)
{
    write_archive(archive_with_one_entry());
    const ProgramRun result = run({"--version"});
    EXPECT_EQ(result.out, output_lines({"zema-extract " ZEMA_PROJECT_VERSION}));
    EXPECT_EQ(result.exit_status, status_of(Outcome::done));
    EXPECT_TRUE(files().empty());
}

// As when a caller passes a file name, or an option is mistyped: the run goes
// ahead as with no arguments.
TEST_F(Extraction, OtherFirstArgumentsAreIgnored)
{
    for (const std::string& argument :
         {(work() / "ZEMA_F").string(), std::string("--Help"), std::string("-help"),
          std::string("--version=2"), std::string("/h")}) {
        SCOPED_TRACE(argument);
        clear_work();
        write_archive(archive_with_one_entry());
        const ProgramRun result = run({argument, "--help"});
        EXPECT_EQ(result.out, output_lines({"extract : SAMPLE.M86", "done."}));
        EXPECT_EQ(result.exit_status, status_of(Outcome::done));
        EXPECT_EQ(files(), (Files{{"SAMPLE.M86", sample_entry}}));
    }
}

} // namespace
} // namespace zema::test
