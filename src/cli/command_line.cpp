/*
 * Turns the argument list into a ParsedCommandLine in one pass from left to right. Each argument
 * goes to one of the take_ methods, which store what they read in the shared result and give false
 * to end the pass. Both an error and a request for help or the version end it early, so only the
 * error text tells them apart. Long names are resolved against the table first, so that an
 * abbreviation and its full spelling take the same path.
 */
#include "command_line.h"

#include <string_view>

namespace zema {

namespace {

// An argument as the error line shows it: a control character would act on
// the terminal.
std::string quoted(std::string_view argument)
{
    std::string text = "'";
    for (const char c : argument) {
        // Where char is signed, a byte from 0x80 up would be negative and so below 0x20; the cast
        // keeps the bytes of UTF-8 text from turning into question marks.
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    return text + "'";
}

struct Parser {
    // Held by reference, as the table is by span: both must outlive the parser, and the list must
    // not change during the parse, since views into its strings are passed around.
    const std::vector<std::string>& arguments;
    std::span<const LongOption> table;
    // Already past the argument being handled, so a value in an argument of its own is found here.
    std::size_t next = 0;
    ParsedCommandLine parsed;

    bool failed(std::string error)
    {
        parsed.error = std::move(error);
        return false;
    }

    // value_given tells an absent value from an empty one. After a bare -C the next argument is
    // the folder whatever it looks like, so "-C -l" names a folder "-l"; "--directory=" has a
    // value, an empty one, and is refused without looking further.
    bool take_directory(std::string_view option, std::string_view value, bool value_given)
    {
        if (!value_given) {
            if (next == arguments.size()) {
                return failed("option " + quoted(option) + " needs a folder");
            }
            value = arguments[next++];
        }
        if (value.empty()) {
            return failed("option " + quoted(option) + " needs a folder");
        }
        // A repeated option replaces the earlier folder, while a second archive is an error.
        parsed.command_line.directory = std::string(value);
        return true;
    }

    bool take_archive(const std::string& argument)
    {
        if (parsed.command_line.archive) {
            return failed("one archive only: " + quoted(argument) + " follows " +
                          quoted(*parsed.command_line.archive));
        }
        parsed.command_line.archive = argument;
        return true;
    }

    // Gives false once the parse is over: an error, or --help or --version.
    bool take_long(const std::string& argument)
    {
        // Only the first equals sign splits: "--dir=a=b" gives "--dir" and "a=b". Without one,
        // equals is npos and substr keeps the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string_view given = std::string_view(argument).substr(0, equals);
        const bool has_value = equals != std::string::npos;
        const LongOptionMatch match = match_long_option(given, table);
        if (match.candidates.size() > 1) {
            // Appended a part at a time: GCC 12 warns, wrongly, of an
            // overlapping copy in " " + quoted(...) at -O3 (-Wrestrict).
            std::string error = "option " + quoted(given) + " is ambiguous; possibilities:";
            for (const LongOption* candidate : match.candidates) {
                error += ' ';
                error += quoted(candidate->name);
            }
            return failed(error);
        }
        if (match.candidates.empty()) {
            return failed("unknown option " + quoted(given));
        }
        // From here on messages use the table's full name, so "--li=3" is answered with "option
        // '--list' takes no value".
        const LongOption& option = *match.candidates.front();
        if (option.option == Option::directory) {
            // The substring is a temporary that lives until the call returns, which is long enough
            // because take_directory stores a copy.
            return take_directory(option.name, has_value ? argument.substr(equals + 1) : "",
                                  has_value);
        }
        if (has_value) {
            return failed("option " + quoted(option.name) + " takes no value");
        }
        switch (option.option) {
        case Option::list:
            parsed.command_line.action = Action::list;
            return true;
        case Option::keep_old_files:
            parsed.command_line.keep_old_files = true;
            return true;
        case Option::help:
            parsed.command_line.action = Action::help;
            return false;
        case Option::version:
            parsed.command_line.action = Action::version;
            return false;
        case Option::directory:
            break;
        }
        return false;
    }

    bool take_short(const std::string& argument)
    {
        // Starts after the dash. C ends the loop, as the rest of the argument is its value:
        // "-lCout" lists with folder "out", "-Ck" means folder "k", and in "-lC" nothing is left,
        // so the next argument is taken.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            switch (argument[at]) {
            case 'l':
                parsed.command_line.action = Action::list;
                break;
            case 'k':
                parsed.command_line.keep_old_files = true;
                break;
            case 'h':
                parsed.command_line.action = Action::help;
                return false;
            case 'C':
                return take_directory("-C", std::string_view(argument).substr(at + 1),
                                      at + 1 < argument.size());
            default: {
                const char option[] = {'-', argument[at], '\0'};
                return failed("unknown option " + quoted(option));
            }
            }
        }
        return true;
    }

    void parse()
    {
        bool options_ended = false;
        while (next < arguments.size()) {
            const std::string& argument = arguments[next++];
            bool go_on = true;
            // A lone "-" and an empty argument count as archive names, as does everything after
            // "--", even "/?" or "-l".
            if (options_ended || argument == "-" || argument.empty() || argument[0] != '-') {
                if (!options_ended && argument == "/?") {
                    parsed.command_line.action = Action::help;
                    return;
                }
                go_on = take_archive(argument);
            } else if (argument == "--") {
                // Tested before the "--" prefix, which this argument also has: take_long would
                // report it as unknown.
                options_ended = true;
            } else if (argument.starts_with("--")) {
                go_on = take_long(argument);
            } else {
                go_on = take_short(argument);
            }
            if (!go_on) {
                return;
            }
        }
    }
};

} // namespace

// A name is the option it spells in full, else the option or options it
// begins, as getopt_long reads an abbreviation: "--" alone begins none.
LongOptionMatch match_long_option(std::string_view given, std::span<const LongOption> table)
{
    LongOptionMatch match;
    // Without this, the "--" left of "--=x" would begin every name in the table and be reported as
    // ambiguous.
    if (given.size() <= 2) {
        return match;
    }
    for (const LongOption& option : table) {
        // A full spelling drops the candidates gathered so far: in a table with "--list-all"
        // before "--list", the name "--list" still gives one match.
        if (option.name == given) {
            match.candidates = {&option};
            return match;
        }
        if (option.name.starts_with(given)) {
            // Points into the caller's table, which must outlive the match.
            match.candidates.push_back(&option);
        }
    }
    return match;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments,
                                     std::span<const LongOption> table)
{
    Parser parser{arguments, table, 0, {}};
    parser.parse();
    return parser.parsed;
}

} // namespace zema
