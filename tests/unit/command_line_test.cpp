// The command line: what each form asks for, and the errors, each with the
// line that says what was wrong.

#include "command_line.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zema {
namespace {

// A row names just what differs from a plain extraction: the error text and all four results are
// compared, so a member left out claims its default. {"-lC", "out"} thus asks for the list action
// and the folder "out", and also for no archive and no keeping of old files.
TEST(CommandLine, TakesEachForm)
{
    struct Case {
        std::vector<std::string> arguments;
        Action action = Action::extract;
        // nullopt means that the argument was not given, which is not the same as an empty name.
        std::optional<std::string> archive = std::nullopt;
        std::optional<std::string> directory = std::nullopt;
        bool keep_old_files = false;
    };
    // The rows settle where an option's value begins. In "-Cl" the rest of the argument after C is
    // the folder, "l"; in "-lC" the l acts first and C, with nothing left, takes the next
    // argument. A value may look like an option, as in {"--directory", "-l"}. Of two -C the later
    // one counts, and after "--" even "-l", "--" and "/?" are archive names.
    const Case cases[] = {
        {.arguments = {}},
        {.arguments = {"game/ZEMA_F"}, .archive = "game/ZEMA_F"},
        {.arguments = {"game"}, .archive = "game"},
        {.arguments = {"-"}, .archive = "-"},
        {.arguments = {"-C", "out"}, .directory = "out"},
        {.arguments = {"-Cout"}, .directory = "out"},
        {.arguments = {"--directory=out"}, .directory = "out"},
        {.arguments = {"--directory", "out"}, .directory = "out"},
        {.arguments = {"--directory", "-l"}, .directory = "-l"},
        {.arguments = {"-C", "out", "-C", "other"}, .directory = "other"},
        {.arguments = {"ZEMA_F", "-C", "out"}, .archive = "ZEMA_F", .directory = "out"},
        {.arguments = {"-l"}, .action = Action::list},
        {.arguments = {"--list", "game"}, .action = Action::list, .archive = "game"},
        {.arguments = {"-lC", "out"}, .action = Action::list, .directory = "out"},
        {.arguments = {"-Cl"}, .directory = "l"},
        {.arguments = {"-k"}, .keep_old_files = true},
        {.arguments = {"--keep-old-files", "game"}, .archive = "game", .keep_old_files = true},
        {.arguments = {"-lk"}, .action = Action::list, .keep_old_files = true},
        {.arguments = {"-kC", "out"}, .directory = "out", .keep_old_files = true},
        {.arguments = {"--", "-l"}, .archive = "-l"},
        {.arguments = {"--", "--"}, .archive = "--"},
        {.arguments = {"--", "/?"}, .archive = "/?"},
        {.arguments = {"-h"}, .action = Action::help},
        {.arguments = {"--help"}, .action = Action::help},
        {.arguments = {"/?"}, .action = Action::help},
        {.arguments = {"--version"}, .action = Action::version},
        // A long option may be shortened to a beginning that it alone has.
        {.arguments = {"--dir=out"}, .directory = "out"},
        {.arguments = {"--d", "out"}, .directory = "out"},
        {.arguments = {"--li"}, .action = Action::list},
        {.arguments = {"--l", "game"}, .action = Action::list, .archive = "game"},
        {.arguments = {"--keep"}, .keep_old_files = true},
        {.arguments = {"--h"}, .action = Action::help},
        {.arguments = {"--vers"}, .action = Action::version},
        // --help and --version act where they stand.
        {.arguments = {"--help", "--bogus", "a", "b"}, .action = Action::help},
        {.arguments = {"-lh"}, .action = Action::help},
        {.arguments = {"a", "--version", "b"}, .action = Action::version, .archive = "a"},
    };
    for (const Case& c : cases) {
        // The rows have no label, so the arguments themselves tell which one failed.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ParsedCommandLine parsed = parse_command_line(c.arguments);
        // An empty error is the sign of a parse that went through. A mismatch does not end the
        // row, so the other results are still compared.
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.command_line.action, c.action);
        // The archive is compared for help and version too: {"a", "--version", "b"} keeps the "a"
        // taken before --version, and "b" raises no error because the parse has ended by then.
        EXPECT_EQ(parsed.command_line.archive, c.archive);
        EXPECT_EQ(parsed.command_line.directory, c.directory);
        EXPECT_EQ(parsed.command_line.keep_old_files, c.keep_old_files);
    }
}

// The messages are compared word for word, and nothing else of the result is looked at, so these
// rows promise nothing about the command line that comes with an error.
TEST(CommandLine, RefusesWhatItDoesNotTake)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    // A message names the option at fault and not the whole argument: "-lx" gives '-x', since l
    // was accepted first, and "--=out" gives '--', cut at the equals sign. An empty folder counts
    // as none, both in "--directory=" and in {"-C", ""}. Letter case matters, so "--Help" is
    // unknown.
    const Case cases[] = {
        {.arguments = {"-t"}, .error = "unknown option '-t'"},
        {.arguments = {"-lx"}, .error = "unknown option '-x'"},
        {.arguments = {"--lsit"}, .error = "unknown option '--lsit'"},
        {.arguments = {"--Help"}, .error = "unknown option '--Help'"},
        {.arguments = {"--lists"}, .error = "unknown option '--lists'"},
        {.arguments = {"--=out"}, .error = "unknown option '--'"},
        // A shortened option's errors name it in full.
        {.arguments = {"--li=yes"}, .error = "option '--list' takes no value"},
        {.arguments = {"--dir"}, .error = "option '--directory' needs a folder"},
        {.arguments = {"--list=yes"}, .error = "option '--list' takes no value"},
        {.arguments = {"--version=2"}, .error = "option '--version' takes no value"},
        {.arguments = {"--keep-old-files=1"}, .error = "option '--keep-old-files' takes no value"},
        {.arguments = {"-C"}, .error = "option '-C' needs a folder"},
        {.arguments = {"-lC"}, .error = "option '-C' needs a folder"},
        {.arguments = {"--directory"}, .error = "option '--directory' needs a folder"},
        {.arguments = {"--directory="}, .error = "option '--directory' needs a folder"},
        {.arguments = {"-C", ""}, .error = "option '-C' needs a folder"},
        {.arguments = {"a", "b"}, .error = "one archive only: 'b' follows 'a'"},
        {.arguments = {"a", "--", "b"}, .error = "one archive only: 'b' follows 'a'"},
        // A control character in an argument would act on the terminal.
        {.arguments = {"-\x1B"}, .error = "unknown option '-?'"},
        // An error before --help stops the parse there.
        {.arguments = {"--bogus", "--help"}, .error = "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(parse_command_line(c.arguments).error, c.error);
    }
}

// An ambiguous beginning names every option it begins; a name in full is
// that option even where it begins another. The program's own options begin
// with letters of their own, so a table of others shows it.
TEST(CommandLine, AShortenedOptionIsTheOneItBegins)
{
    // "--dir" is a name of its own and also the beginning of "--directory", the clash that this
    // test is about. The two stand for different options, so taking one for the other would show
    // in the result.
    static constexpr LongOption table[] = {
        {"--directory", Option::directory},
        {"--dir", Option::list},
        {"--dry-run", Option::help},
    };
    struct Case {
        const char* given;
        std::vector<std::string_view> candidates;
    };
    // Candidates stand in the table's order. "--dir" matches in full and so drops "--directory",
    // while "--dire" is already too long for "--dir". "--" begins all three names and yet gives
    // none, and "--directory-s" is longer than the name it resembles.
    const Case cases[] = {
        {"--d", {"--directory", "--dir", "--dry-run"}},
        {"--di", {"--directory", "--dir"}},
        {"--dir", {"--dir"}},
        {"--dire", {"--directory"}},
        {"--dr", {"--dry-run"}},
        {"--x", {}},
        {"--", {}},
        {"--directory-s", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::vector<std::string_view> names;
        // The range is a member of the temporary result, which keeps that temporary alive for the
        // whole loop. The candidates are pointers to options, and the names are views, so no text
        // is copied here.
        for (const LongOption* option : match_long_option(c.given, table).candidates) {
            names.push_back(option->name);
        }
        EXPECT_EQ(names, c.candidates);
    }
    // The same table goes through the whole parse: "=out" is cut off before the match, and the
    // message quotes "--di" as given, then the candidates in the table's order.
    EXPECT_EQ(parse_command_line({"--di=out"}, table).error,
              "option '--di' is ambiguous; possibilities: '--directory' '--dir'");
    // A shortened name with one candidate still takes its value: "--dire=out" sets the folder to
    // "out".
    EXPECT_EQ(parse_command_line({"--dire=out"}, table).command_line.directory, "out");
}

} // namespace
} // namespace zema
