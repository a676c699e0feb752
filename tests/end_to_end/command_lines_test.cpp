// The command line: --help, -h, /? and --version answer on standard output,
// exit 0 and touch nothing, even beside an archive; ARCHIVE and -C choose
// where the run reads and writes; anything else is a usage error.

#include "extraction_fixture.h"
#include "outcome.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unistd.h>

namespace zema::test {
namespace {

// Runs the program with one command line after another and compares its standard output, exit
// status, standard error and the files it leaves with what is expected. The tests share a
// one-entry archive: these bytes go into it and are also what the extracted file must hold. Two
// tests are tables whose loops empty the work folder, lay out the row's files, turn paths into the
// program's form, run it and check the result, so no row builds on an earlier one. Expected
// statuses go through documented_status, so rows name an Outcome rather than a number.
const Bytes sample_entry = bytes_of("sample");

// A ZEMA_F whose extraction would write SAMPLE.M86.
Bytes archive_with_one_entry()
{
    // The layout places the single entry right after the directory: 4 bytes of header, 20 of
    // record and 6 of data make an archive of 30 bytes. The listing row and the damaged-archive
    // row below depend on these sizes, so a longer sample or a second entry changes their expected
    // text.
    return build_archive(sequential_layout({{"SAMPLE.M86", sample_entry}}));
}

// WithParamInterface adds the parameter to the existing Extraction fixture, so the spelling comes
// from GetParam() while the tests written with TEST_F(Extraction, ...) stay without a parameter.
class CommandLineHelp : public Extraction, public ::testing::WithParamInterface<const char*> {};

TEST_P(CommandLineHelp, HelpPrintsUsageAndWritesNothing)
{
    // The archive has to be there for the empty files() below to mean something: had the option
    // been ignored, the run would have found ZEMA_F and written SAMPLE.M86.
    write_archive(archive_with_one_entry());
    const ProgramRun result = run({GetParam()});
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
    EXPECT_TRUE(files().empty());
    // The lines are compared as a whole and in order, so a change to the program's help text, even
    // to its spacing, has to be made here too. Only the manual's location, appended below, differs
    // between platforms.
    std::vector<std::string> help = {
        "Usage: zema-extract [OPTION]... [ARCHIVE]",
        "",
        "Extracts the .M86 and .M26 entries of a ZEMA_F archive: writes every entry",
        "whose name contains .M86 or .M26 to a file of that name, prints",
        "\"extract : NAME\" for each and \"done.\" at the end.",
        "",
        "ARCHIVE is the archive file, or a folder that holds ZEMA_F; the files are",
        "written in the archive's folder. Without it, ZEMA_F is looked for in the",
        "current folder, and the files are written there.",
        "",
        "Options:",
        "  -C DIR, --directory=DIR  write the files in DIR, which must exist",
        "  -l, --list               list the entries and what the run would do with",
        "                           each, writing no file",
        "  -k, --keep-old-files     leave whatever already has an entry's name as it",
        "                           is, and go on with the next entry",
        "  -h, --help, /?           print this help and exit",
        "  --version                print the version and exit",
        "  --                       end the options",
        "",
        "Exit status: 0 when every entry was handled; 1 to 4 tell what failed;",
        "64 for a command line it does not take.",
        "",
        "Every message and exit status is explained in the manual:",
    };
    // The Windows program comes from the zip, which holds the manual as text.
    if (program_under_test().windows) {
        help.push_back("  zema-extract.txt, beside zema-extract.exe");
    } else {
        help.push_back("  man zema-extract           where the .deb is installed");
        help.push_back("  man -l man/zema-extract.1  in the source tree");
    }
    EXPECT_EQ(result.out, output_lines(help));
}

INSTANTIATE_TEST_SUITE_P(EachSpelling, CommandLineHelp, ::testing::Values("--help", "-h", "/?"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so the spelling itself cannot serve. Copying it to a
                             // std::string makes == compare the text and not the pointers. The
                             // last branch takes whatever is left: a fourth spelling needs a
                             // branch of its own, or it would share the name SlashQuestionMark,
                             // and duplicate names are rejected.
                             const std::string spelling = param.param;
                             return spelling == "--help" ? "DashDashHelp"
                                    : spelling == "-h"   ? "DashH"
                                                         : "SlashQuestionMark";
                         });

TEST_F(Extraction, VersionPrintsTheProjectVersionAndWritesNothing)
{
    write_archive(archive_with_one_entry());
    const ProgramRun result = run({"--version"});
    // ZEMA_PROJECT_VERSION must expand to a string literal: the two adjacent literals join into
    // one, which makes this a list of one line.
    EXPECT_EQ(result.out, output_lines({"zema-extract " ZEMA_PROJECT_VERSION}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
    EXPECT_TRUE(files().empty());
}

namespace fs = std::filesystem;

// Each row: the command line (with GAME for the absolute path of the folder
// "game", where the archive is), what it prints, its status, and which
// folder gets the entry's file: "." (the work folder, where it starts),
// "game" or "out". Nothing is written for a usage error.
TEST_F(Extraction, CommandLines)
{
    // The defaults describe a successful extraction, so such a row gives only its arguments and
    // written_in. A row that stops must override lines as well as outcome, with {} where nothing
    // is printed. Designated initializers have to follow the order of declaration, so moving a
    // member breaks the rows that use it.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> lines = {"extract : SAMPLE.M86", "done."};
        Outcome outcome = Outcome::done;
        const char* written_in = nullptr; // nowhere
        const char* error = nullptr;      // the usage error's line
        // This is checked before error, so a row that set both would have only its reason
        // compared. A row with neither still limits what standard error may hold.
        std::optional<ReasonLine> reason = {};
    };
    // The rows go from ways to name the archive, through ways to name the output folder, to
    // folders and archives that cannot be opened, the listing and the usage errors. A folder given
    // as the archive has ZEMA_F appended, which is why the row for "out", an empty folder, expects
    // the reason to name out/ZEMA_F.
    const Case cases[] = {
        {.arguments = {"game"}, .written_in = "game"},
        {.arguments = {"game/"}, .written_in = "game"},
        {.arguments = {"game/ZEMA_F"}, .written_in = "game"},
        {.arguments = {"GAME"}, .written_in = "game"},
        {.arguments = {"GAME/ZEMA_F"}, .written_in = "game"},
        {.arguments = {"-C", "out", "game"}, .written_in = "out"},
        {.arguments = {"game/ZEMA_F", "-Cout"}, .written_in = "out"},
        {.arguments = {"--directory=out", "game"}, .written_in = "out"},
        {.arguments = {"--directory", "out", "--", "game"}, .written_in = "out"},
        {.arguments = {"-C", ".", "game"}, .written_in = "."},
        {.arguments = {"-C", "missing", "game"},
         .lines = {no_output_folder},
         .outcome = Outcome::no_output_folder,
         .reason = ReasonLine{"missing", "open", "No such file or directory"}},
        {.arguments = {"-C", "game/ZEMA_F", "game"},
         .lines = {no_output_folder},
         .outcome = Outcome::no_output_folder,
         .reason = ReasonLine{"game/ZEMA_F", "open", "Not a directory"}},
        {.arguments = {"out"},
         .lines = {archive_missing},
         .outcome = Outcome::archive_missing,
         .reason = ReasonLine{"out/ZEMA_F", "open", "No such file or directory"}},
        {.arguments = {"game/ZEMA_F/x"},
         .lines = {archive_missing},
         .outcome = Outcome::archive_missing,
         .reason = ReasonLine{"game/ZEMA_F/x", "open", "Not a directory"}},
        {.arguments = {"/l"}, .lines = {archive_missing}, .outcome = Outcome::archive_missing},
        {.arguments = {"--list", "game"},
         .lines = {"what                  size   position  name",
                   "extract                  6         24  SAMPLE.M86",
                   "1 entry: 1 to extract, 0 to replace, 0 unchanged, 0 superseded, 6 bytes to "
                   "write; 0 kept, 0 "
                   "not selected, 0 refused, 0 damaged, "
                   "0 not reached"}},
        {.arguments = {"-t"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: unknown option '-t'; see zema-extract --help"},
        {.arguments = {"-x", "game"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: unknown option '-x'; see zema-extract --help"},
        {.arguments = {"--lsit"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: unknown option '--lsit'; see zema-extract --help"},
        {.arguments = {"-d", "out", "game"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: unknown option '-d'; see zema-extract --help"},
        {.arguments = {"game", "-C"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: option '-C' needs a folder; see zema-extract --help"},
        {.arguments = {"game", "out"},
         .lines = {},
         .outcome = Outcome::usage_error,
         .error = "zema-extract: one archive only: 'out' follows 'game'; see zema-extract --help"},
    };
    for (const Case& c : cases) {
        // The checks sit on the same lines for every row, so a failure message needs the arguments
        // to tell which row it belongs to.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        // Without this, the SAMPLE.M86 that the first row leaves in "game" would still be there
        // for the "-C out" row, which expects "game" to hold no extracted file.
        clear_work(Keep::nothing);
        fs::create_directory(work() / "game");
        fs::create_directory(work() / "out");
        write_file(work() / "game" / "ZEMA_F", archive_with_one_entry());
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            if (argument.starts_with("GAME")) {
                // Only the four letters of the placeholder are replaced and the rest is kept:
                // "GAME/ZEMA_F" gives "game" + "/ZEMA_F", and "GAME" alone gives "game", both then
                // placed under work().
                arguments.push_back(path_for_program(work() / ("game" + argument.substr(4))));
            } else if (argument.find('/') != std::string::npos && argument != "/l") {
                // A slash marks an argument as a path that needs the program's form. "/l" has one
                // too but must arrive exactly as written, since its row tests that very spelling;
                // it is taken as an archive's name, not as an option.
                arguments.push_back(path_for_program(argument));
            } else {
                arguments.push_back(argument);
            }
        }
        const ProgramRun result = run_allowing_errors(arguments);
        EXPECT_EQ(result.out, c.lines.empty() ? "" : output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        if (c.reason) {
            expect_reason(result, *c.reason);
        } else if (c.error == nullptr) {
            // The successful rows, the listing and "/l" come here: they state no exact text for
            // standard error.
            expect_at_most_a_reason(result);
        } else if (program_under_test().windows) { // wine has words of its own there
            EXPECT_NE(result.err.find(output_lines({c.error})), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.err, output_lines({c.error}));
        }
        for (const char* folder : {".", "game", "out"}) {
            // The null test has to come first, because comparing a std::string with a null pointer
            // is undefined. With written_in "out", the maps expected for "." and "game" are empty,
            // so a file written in the wrong folder fails as surely as a missing one.
            const Files expected = c.written_in != nullptr && std::string(folder) == c.written_in
                                       ? Files{{"SAMPLE.M86", sample_entry}}
                                       : Files{};
            // The expected maps name neither ZEMA_F nor the subfolders "game" and "out", so the
            // comparison relies on files_in leaving those out.
            EXPECT_EQ(files_in(work() / folder), expected) << folder;
        }
    }
}

} // namespace
} // namespace zema::test

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// A run that stops says why on standard error, in one line that names the
// path as the user gave it, the step and the reason, while standard output
// and the status stay what they are without it. SAMPLE.M86's 6 bytes lie at
// 24 to 30: a header of 4 bytes and one record of 20.
TEST_F(Extraction, ARunThatStopsSaysWhy)
{
    // Who runs the program: as it is, or a user whom the folder's or the
    // file's mode refuses. Root has such a user run it (setpriv); another
    // user is refused as it is; under wine, root is refused only a file's
    // read-only mark, so a folder's mode refuses nobody there.
    enum class Credentials { as_is, refused_by_folder, refused_by_file };
    // The rows fill this by position, so a new member belongs at the end, with a default, or every
    // row has to change.
    struct Case {
        const char* what;
        // Called with the work folder once an empty "game" exists in it; it has to supply the
        // archive as well as the obstacle the row is about.
        std::function<void(const fs::path&)> prepare;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
        Outcome outcome;
        ReasonLine reason;
        Credentials runner = Credentials::as_is;
        bool windows_only = false;
    };
    const auto archive = [](const fs::path& work) {
        write_file(work / "game" / "ZEMA_F", archive_with_one_entry());
    };
    const auto archive_of = [](const std::string& name) {
        // The name is captured by value because the returned function runs later, in the loop,
        // when the string passed to archive_of is already gone.
        return [name](const fs::path& work) {
            write_file(work / "game" / "ZEMA_F",
                       build_archive(sequential_layout({{name, sample_entry}})));
        };
    };
    Bytes cut = archive_with_one_entry();
    // Of the 30 bytes, 27 keep the header, the record and the first 3 of the 6 data bytes. The
    // directory can therefore still be read and the entry's line is printed before the damage is
    // reported.
    cut.resize(27);
    const Case cases[] = {
        {"the folder takes no new file",
         [&](const fs::path& work) {
             // The archive goes in before the write permission is taken away, since creating it
             // afterwards could be refused to the test itself. Read and search permissions stay,
             // so the program can still open ZEMA_F.
             archive(work);
             fs::permissions(work / "game",
                             fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write,
                             fs::perm_options::remove);
         },
         {"game"},
         {"extract : SAMPLE.M86"},
         Outcome::cannot_create,
         {"game/SAMPLE.M86", "create", "Permission denied"},
         Credentials::refused_by_folder},
        {"a read-only file has the entry's name",
         [&](const fs::path& work) {
             archive(work);
             write_file(work / "game" / "SAMPLE.M86", bytes_of("old"));
             fs::permissions(work / "game" / "SAMPLE.M86", fs::perms::owner_read |
                                                               fs::perms::group_read |
                                                               fs::perms::others_read);
             // The folder is opened to everyone so that the refusal can come only from the
             // read-only file, whichever user runs the program.
             fs::permissions(work / "game", fs::perms::all);
         },
         {"game"},
         {"extract : SAMPLE.M86"},
         Outcome::cannot_create,
         {"game/SAMPLE.M86", "replace", "Permission denied"},
         Credentials::refused_by_file},
        {"a folder has the entry's name",
         [&](const fs::path& work) {
             archive(work);
             fs::create_directory(work / "game" / "SAMPLE.M86");
         },
         {"game"},
         {"extract : SAMPLE.M86"},
         Outcome::cannot_create,
         {"game/SAMPLE.M86", "replace", "refused (folder): a folder has the name"}},
        {"a name refused by a rule",
         archive_of("A\\B.M86"),
         {"-C", "game", "game/ZEMA_F"},
         {"extract : A\\B.M86"},
         Outcome::name_refused,
         {"game/A\\B.M86", "create",
          "refused (path): the name holds a character that makes it a path or another name"}},
        {"a device's name on Windows",
         archive_of("CON.M86"),
         {"game"},
         {"extract : CON.M86"},
         Outcome::name_refused,
         {"game/CON.M86", "create", "refused (device): the name is a device's name"},
         Credentials::as_is,
         true},
        {"a damaged archive",
         [&](const fs::path& work) { write_file(work / "game" / "ZEMA_F", cut); },
         {"game/ZEMA_F"},
         {"extract : SAMPLE.M86", archive_damaged},
         Outcome::archive_damaged,
         {"game/ZEMA_F", "read",
          "SAMPLE.M86: its data ends at byte 30, past the end of the file (27 bytes)"}},
        {"an archive of one byte",
         [](const fs::path& work) { write_file(work / "game" / "ZEMA_F", Bytes{1}); },
         {"game/ZEMA_F"},
         {archive_damaged},
         Outcome::archive_damaged,
         {"game/ZEMA_F", "read", "its header ends at byte 4, past the end of the file (1 byte)"}},
        {"a missing archive",
         archive,
         {"nothing/ZEMA_F"},
         {archive_missing},
         Outcome::archive_missing,
         {"nothing/ZEMA_F", "open", "No such file or directory"}},
        {"a missing folder to write in",
         archive,
         {"-C", "nothing", "game"},
         {no_output_folder},
         Outcome::no_output_folder,
         {"nothing", "open", "No such file or directory"}},
    };
    const bool windows = program_under_test().windows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A row that does not apply is passed over with continue, so the remaining rows still run.
        if ((c.windows_only && !windows) ||
            (c.runner == Credentials::refused_by_folder && windows)) {
            continue;
        }
        clear_work(Keep::nothing);
        fs::create_directory(work() / "game");
        c.prepare(work());
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(argument.find('/') != std::string::npos ? path_for_program(argument)
                                                                        : argument);
        }
        // The user matches the obstacle: for the read-only file it is one who may write in the
        // work folder, so the file's mode is what stops the run; for the closed folder, one who
        // may only read there.
        const ProgramRun result =
            c.runner == Credentials::as_is
                ? run_allowing_errors(arguments)
                : run_as_other_user(arguments, c.runner == Credentials::refused_by_file
                                                   ? OtherUser::writes_in_work
                                                   : OtherUser::reads_work);
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        expect_reason(result, c.reason);
        // Gives back what the first row removed: a user other than root needs write permission on
        // "game" to delete what is in it, as the next clear_work must. The EXPECT checks above do
        // not leave the loop, so this is reached even when they fail.
        fs::permissions(work() / "game", fs::perms::owner_all, fs::perm_options::add);
    }
}

} // namespace
} // namespace zema::test
