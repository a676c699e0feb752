#include "outcome.h"

#include "text.h"

#include <algorithm>
#include <charconv>

namespace zema {

std::string_view step_name(Step step)
{
    const auto at = static_cast<std::size_t>(step);
    return at < step_names.size() ? step_names[at] : std::string_view();
}

Detail& Detail::add(std::string_view words)
{
    const std::size_t taken = std::min(words.size(), text_.size() - size_);
    std::copy_n(words.data(), taken, text_.data() + size_);
    size_ += taken;
    return *this;
}

Detail& Detail::add(std::uint64_t number)
{
    char digits[24];
    const auto converted = std::to_chars(digits, digits + sizeof digits, number);
    return add(std::string_view(digits, static_cast<std::size_t>(converted.ptr - digits)));
}

EntryText::EntryText(std::string_view text)
{
    size_ = std::min(text.size(), text_.size());
    std::copy_n(text.data(), size_, text_.data());
}

Result refused_by_rule(Outcome outcome, std::string_view rule, std::string_view meaning, Step step)
{
    return {outcome, step, {}, Detail().add("refused (").add(rule).add("): ").add(meaning)};
}

Result refusal_result(NameRefusal refusal)
{
    return refused_by_rule(outcome_of(refusal), refusal_name(refusal), refusal_reason(refusal));
}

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
    const std::error_code lost = finish_text_output();
    if (outcome == Outcome::done && lost) {
        write_error_line("zema-extract: standard output: cannot write: ", lost);
        return status_of(Outcome::output_lost);
    }
    return status_of(outcome);
}

} // namespace zema
