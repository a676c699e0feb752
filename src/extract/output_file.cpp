#include "output_file.h"

#include "format.h"
#include "file_io.h"
#include "interrupt.h"

#include <algorithm>
#include <optional>

namespace zema {

namespace {

// ".zema-extract-" and 16 hexadecimal digits of a random number, ".tmp".
// Never an entry's own file: ASCII and longer than a name field, while a name
// that Linux decodes from code page 932 holds characters beyond ASCII.
constexpr char temporary_prefix[] = ".zema-extract-";
constexpr char temporary_suffix[] = ".tmp";
constexpr std::size_t temporary_digits = 16;
constexpr std::size_t temporary_name_size =
    sizeof temporary_prefix - 1 + temporary_digits + sizeof temporary_suffix;
static_assert(temporary_name_size - 1 > record_name_size);

// Each attempt draws a new number: two runs, or a run and a leftover of an
// earlier killed one, share a name only by a chance of 2^-64 a time.
constexpr unsigned temporary_attempts = 64;

// The last temporary name that was free. After a move it is free again, so
// the next replacement tries it first, and draws a number only when it is
// taken.
SystemName temporary_name;

void draw_temporary_name()
{
    constexpr char digits[] = "0123456789abcdef";
    char name[temporary_name_size];
    std::uint64_t number = random_number();
    char* at = std::copy_n(temporary_prefix, sizeof temporary_prefix - 1, name);
    for (std::size_t digit = 0; digit < temporary_digits; ++digit, number >>= 4) {
        *at++ = digits[number & 0xF];
    }
    at = std::copy_n(temporary_suffix, sizeof temporary_suffix - 1, at);
    temporary_name.assign(name, at); // ASCII: the same characters in any form
}

// Created and held at once, so that an interrupt in between finds it.
NewFile create_held(HeldFile which, const SystemName& name, const ReplacedFile* replacing)
{
    const InterruptsHeldBack held_back;
    const NewFile created = create_new_file(name, replacing);
    if (created.file != no_file) {
        hold_file(which, name, created.file);
    }
    return created;
}

SystemFile create_temporary(const ReplacedFile& replaced)
{
    for (unsigned attempt = 0; attempt < temporary_attempts; ++attempt) {
        if (attempt > 0 || temporary_name.empty()) {
            draw_temporary_name();
        }
        const NewFile created = create_held(HeldFile::temporary, temporary_name, &replaced);
        if (!created.name_taken) {
            return created.file;
        }
    }
    return no_file;
}

// Removes the file, still open, from its name, and says what is left. A
// temporary file that could not take the old file's attributes holds no data
// yet.
OutputResult discard(HeldFile which, const SystemName& name, SystemFile file, OutputResult result)
{
    bool removed;
    {
        const InterruptsHeldBack held_back;
        removed = remove_own_file(name.c_str(), file);
        let_go_file(which);
    }
    close_file(file);
    return removed || result == OutputResult::not_created ? result : OutputResult::left_incomplete;
}

OutputResult replace_existing(const SystemName& name, std::span<const std::uint8_t> data)
{
    const std::optional<ReplacedFile> replaced = replaceable_file(name);
    if (!replaced) {
        return OutputResult::not_created;
    }
    const SystemFile file = create_temporary(*replaced);
    if (file == no_file) {
        return OutputResult::not_created;
    }
    if (!take_attributes(file, *replaced)) {
        return discard(HeldFile::temporary, temporary_name, file, OutputResult::not_created);
    }
    if (!write_all(file, data)) {
        return discard(HeldFile::temporary, temporary_name, file, OutputResult::not_written);
    }
    // Closed and moved while interrupts wait: in between, the clean-up
    // would find a file it can no longer compare with its name. Once the
    // move is done, the name holds the complete file.
    const InterruptsHeldBack held_back;
    const bool closed = close_file(file);
    const bool moved = closed && replace_file(temporary_name, name);
    const bool removed = moved || remove_file(temporary_name);
    let_go_file(HeldFile::temporary);
    if (moved) {
        return OutputResult::written;
    }
    if (!removed) {
        return OutputResult::left_incomplete;
    }
    return closed ? OutputResult::not_created : OutputResult::not_written;
}

} // namespace

OutputResult write_output_file(const SystemName& name, std::span<const std::uint8_t> data)
{
    start_interrupt_cleanup();
    const NewFile created = create_held(HeldFile::entry, name, nullptr);
    if (created.file == no_file) {
        return created.name_taken ? replace_existing(name, data) : OutputResult::not_created;
    }
    if (!write_all(created.file, data)) {
        return discard(HeldFile::entry, name, created.file, OutputResult::not_written);
    }
    {
        const InterruptsHeldBack held_back;
        let_go_file(HeldFile::entry);
    }
    // With the descriptor gone, nothing can tell whether the name still
    // holds this run's file: it stays.
    return close_file(created.file) ? OutputResult::written : OutputResult::left_incomplete;
}

} // namespace zema
