#pragma once

// zema-extract [OPTION]... [ARCHIVE]: what the command line asks for.
//
//   -C DIR, -CDIR, --directory=DIR, --directory DIR
//                    write the files in DIR
//   -l, --list       list the entries and what the run would do
//   -k, --keep-old-files
//                    leave whatever already has an entry's name as it is
//   -h, --help, /?   print the usage
//   --version        print the version
//   --               end the options: what follows is ARCHIVE
//
// Short options may be joined (-lC DIR). A long option may be shortened
// to any beginning that no other long option has (--dir=DIR, --li). --help
// and --version act where they stand: what follows them is not looked at.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zema {

enum class Option { directory, list, keep_old_files, help, version };

struct LongOption {
    std::string_view name; // with its "--"
    Option option;
};

// Every long option, the one list that the parse, its abbreviations and
// their errors read.
inline constexpr LongOption long_options[] = {
    {"--directory", Option::directory},
    {"--list", Option::list},
    {"--keep-old-files", Option::keep_old_files},
    {"--help", Option::help},
    {"--version", Option::version},
};

// The options that a name given on the command line, without its "=VALUE",
// may mean: the one it spells in full, or every one it is the beginning of,
// in the table's order. None for an unknown one; more than one for an
// ambiguous one.
struct LongOptionMatch {
    std::vector<const LongOption*> candidates;
};
LongOptionMatch match_long_option(std::string_view given,
                                  std::span<const LongOption> table = long_options);

enum class Action { extract, list, help, version };

struct CommandLine {
    Action action = Action::extract;
    std::optional<std::string> archive;   // a file, or a folder that holds ZEMA_F
    std::optional<std::string> directory; // where the files go
    bool keep_old_files = false;
};

struct ParsedCommandLine {
    CommandLine command_line;
    // Empty, or what was wrong, for one line of standard error: an unknown
    // option, a missing value or a second archive.
    std::string error;
};

// The table is long_options but in the tests.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments,
                                     std::span<const LongOption> table = long_options);

} // namespace zema
