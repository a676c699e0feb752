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
// Short options may be joined (-lC DIR). --help and --version act where
// they stand: what follows them is not looked at.

#include <optional>
#include <string>
#include <vector>

namespace zema {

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

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

} // namespace zema
