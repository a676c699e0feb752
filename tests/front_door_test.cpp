// --help, -h, /? and --version: they answer on standard output, exit 0 and
// touch nothing, even beside an archive; any other argument is ignored.

#include "extraction_fixture.h"
#include "outcome.h"

namespace zema::test {
namespace {

// Runs the extractor with different first arguments and compares its whole output, its exit status
// and the files it leaves. Each test puts an archive with one selected entry in the work folder
// before the run, so a program that missed an option would extract SAMPLE.M86 and fail the check
// on files(). The last test turns this round: there the extraction must happen, and the file must
// hold the bytes of sample_entry.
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
    // files() leaves out ZEMA_F itself, so an empty result means that the run added nothing beside
    // it.
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(result.out,
              output_lines({
                  "Usage: zema-extract [--help | -h | /? | --version | --list | -l]",
                  "",
                  "Extracts the .M86 and .M26 entries of the archive ZEMA_F.",
                  "Run it with no arguments in the folder that holds ZEMA_F: it looks for",
                  "ZEMA_F in the current folder only, writes every entry whose name contains",
                  ".M86 or .M26 to a file of that name in the same folder, prints",
                  "\"extract : NAME\" for each and \"done.\" at the end. Arguments other than",
                  "these options are ignored.",
                  "",
                  "Exit status: 0 when every entry was handled; 1 to 4 tell what failed.",
                  "",
                  "Options:",
                  "  --help, -h, /?  print this help and exit",
                  "  --version       print the version and exit",
                  "  --list, -l      list ZEMA_F's entries and what the run would do with",
                  "                  each, writing no file",
                  "",
                  "Every message and exit status is explained in the manual:",
                  "  man zema-extract           where the .deb is installed",
                  "  zema-extract.txt           beside the program, from the zip",
                  "  man -l man/zema-extract.1  in the source tree",
              }));
}

// GoogleTest accepts only letters, digits and underscores in the name of a parameterized test, so
// the spellings themselves cannot serve. The lambda gives each a name of its own; a spelling added
// to Values needs a branch here too, or it would share the last name.
INSTANTIATE_TEST_SUITE_P(EachSpelling, FrontDoor, ::testing::Values("--help", "-h", "/?"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // As a std::string the parameter is compared by its text; == between
                             // two const char* would compare addresses.
                             const std::string spelling = info.param;
                             return spelling == "--help" ? "DashDashHelp"
                                    : spelling == "-h"   ? "DashH"
                                                         : "SlashQuestionMark";
                         });

TEST_F(Extraction, VersionPrintsTheProjectVersionAndWritesNothing)
{
    write_archive(archive_with_one_entry());
    const ProgramRun result = run({"--version"});
    // The macro has to expand to a string literal, since it is joined to the one before it at
    // compile time.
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
        // Without this, the SAMPLE.M86 of the pass before would satisfy the check on files() even
        // if this run wrote nothing.
        clear_work();
        write_archive(archive_with_one_entry());
        // A valid option in second place must not count either: only the first argument is looked
        // at.
        const ProgramRun result = run({argument, "--help"});
        EXPECT_EQ(result.out, output_lines({"extract : SAMPLE.M86", "done."}));
        EXPECT_EQ(result.exit_status, status_of(Outcome::done));
        EXPECT_EQ(files(), (Files{{"SAMPLE.M86", sample_entry}}));
    }
}

} // namespace
} // namespace zema::test
