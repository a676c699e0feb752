#include "outcome.h"

#include "text.h"

namespace zema {

void say(Outcome outcome)
{
    if (const Message* message = entry_of(outcome).message; message != nullptr) {
        write_text(text_of(*message));
    }
}

// Standard output keeps an error mark from the first write that fails, and
// the last lines are still in its buffer: a run whose lines were lost has not
// succeeded, though its files are complete.
int exit_status(Outcome outcome)
{
    const bool output_written = finish_text_output();
    return outcome == Outcome::done && !output_written ? status_of(Outcome::output_lost)
                                                       : status_of(outcome);
}

} // namespace zema
