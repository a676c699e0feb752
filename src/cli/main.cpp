#include "command_line.h"
#include "listing.h"
#include "outcome.h"
#include "run.h"
#include "text.h"
#include "usage.h"

#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace {

zema::Outcome act_on(const zema::CommandLine& command_line)
{
    using zema::Action;
    switch (command_line.action) {
    case Action::help:
        zema::print_help();
        return zema::Outcome::done;
    case Action::version:
        zema::print_version();
        return zema::Outcome::done;
    case Action::list:
        return zema::run_listing(zema::places_of(command_line.archive, command_line.directory),
                                 command_line.keep_old_files);
    case Action::extract:
        return zema::run_extraction(zema::places_of(command_line.archive, command_line.directory),
                                    command_line.keep_old_files);
    }
    return zema::Outcome::done;
}

// Memory that runs out in a string or a name ends the run as memory for an
// entry's data does; descriptors that run out in the converter's loading, as
// a file that cannot be created. Unwinding removes the file being written.
// Each says why, in a line built without the heap.
zema::Outcome act_within_limits(const zema::CommandLine& command_line)
{
    try {
        return act_on(command_line);
    } catch (const std::bad_alloc&) {
        zema::write_error_line("zema-extract: cannot allocate memory");
        return zema::Outcome::no_memory_for_entry;
    } catch (const std::system_error& error) {
        zema::write_error_line("zema-extract: cannot load the code page 932 converter: ",
                               error.code());
        return zema::Outcome::cannot_create;
    }
}

} // namespace

int main(int argc, char** argv)
{
    zema::open_standard_streams();
    zema::ParsedCommandLine parsed;
    try {
        parsed = zema::parse_command_line(zema::program_arguments(argc, argv));
    } catch (const std::bad_alloc&) {
        zema::write_error_line("zema-extract: cannot allocate memory");
        return zema::status_of(zema::Outcome::no_memory_for_entry);
    }
    int status = zema::status_of(zema::Outcome::usage_error);
    if (parsed.error.empty()) {
        status = zema::exit_status(act_within_limits(parsed.command_line));
    } else {
        try {
            zema::print_usage_error(parsed.error);
        } catch (const std::bad_alloc&) {
        }
    }
    // A console that closes with the program would take its last lines
    // with it, a usage error's among them.
    if (zema::has_console_of_its_own()) {
        try {
            zema::write_text(zema::text_of(zema::message_press_enter));
        } catch (const std::bad_alloc&) {
        }
        zema::finish_text_output();
        zema::wait_for_enter();
    }
    return status;
}
