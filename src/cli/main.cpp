#include "command_line.h"
#include "listing.h"
#include "outcome.h"
#include "run.h"
#include "text.h"
#include "usage.h"

#include <string>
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
        return zema::run_listing(zema::places_of(command_line.archive, command_line.directory));
    case Action::extract:
        return zema::run_extraction(zema::places_of(command_line.archive, command_line.directory));
    }
    return zema::Outcome::done;
}

} // namespace

int main(int argc, char** argv)
{
    const zema::ParsedCommandLine parsed =
        zema::parse_command_line(zema::program_arguments(argc, argv));
    if (!parsed.error.empty()) {
        zema::print_usage_error(parsed.error);
        return zema::status_of(zema::Outcome::usage_error);
    }
    const int status = zema::exit_status(act_on(parsed.command_line));
    // A console that closes with the program would take its last lines
    // with it.
    if (zema::has_console_of_its_own()) {
        zema::write_text(zema::text_of(zema::message_press_enter));
        zema::finish_text_output();
        zema::wait_for_enter();
    }
    return status;
}
