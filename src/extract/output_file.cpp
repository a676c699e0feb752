#include "output_file.h"

#include "decision.h"
#include "format.h"
#include "interrupt.h"

#include <algorithm>
#include <utility>

namespace zema {

namespace {

// Created and held at once, so that an interrupt in between finds it.
NewFile create_held(CleanupSlot slot, const SystemName& name, const ReplacedFile* keeping)
{
    const InterruptsHeldBack held_back;
    const NewFile created = create_new_file(name, keeping);
    if (created.file != no_file) {
        hold_file(slot, name, created.file);
    }
    return created;
}

// Removes the file, still open, from its name while the name refers to it,
// then closes it.
void discard_held(CleanupSlot slot, const SystemName& name, SystemFile file)
{
    {
        const InterruptsHeldBack held_back;
        remove_own_file(name.c_str(), file);
        let_go_file(slot);
    }
    close_file(file);
}

// A new file under the entry's own name, held for the interrupt clean-up
// from its creation until it is committed; removed if it goes uncommitted.
// The name must outlive it.
class EntryFile {
  public:
    explicit EntryFile(const SystemName& name)
        : name_(name), created_(create_held(CleanupSlot::entry, name, nullptr))
    {
    }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;
    ~EntryFile()
    {
        if (created_.file != no_file) {
            discard_held(CleanupSlot::entry, name_, created_.file);
        }
    }

    bool is_open() const { return created_.file != no_file; }
    bool name_taken() const { return created_.name_taken; }
    std::error_code write(std::span<const std::uint8_t> data) const
    {
        return write_all(created_.file, data);
    }

    std::error_code error() const { return created_.error; }

    // Lets the file go and closes it. With the descriptor gone, nothing can
    // tell whether the name still holds this run's file: it stays, even
    // when closing reports an error.
    Result commit()
    {
        {
            const InterruptsHeldBack held_back;
            let_go_file(CleanupSlot::entry);
        }
        const SystemFile file = std::exchange(created_.file, no_file);
        if (const std::error_code error = close_file(file)) {
            return {Outcome::write_failed, Step::write, error};
        }
        return Outcome::done;
    }

  private:
    const SystemName& name_;
    NewFile created_;
};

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

SystemName drawn_temporary_name()
{
    constexpr char digits[] = "0123456789abcdef";
    char name[temporary_name_size];
    std::uint64_t number = random_number();
    char* at = std::copy_n(temporary_prefix, sizeof temporary_prefix - 1, name);
    for (std::size_t digit = 0; digit < temporary_digits; ++digit, number >>= 4) {
        *at++ = digits[number & 0xF];
    }
    at = std::copy_n(temporary_suffix, sizeof temporary_suffix - 1, at);
    return SystemName(name, at); // ASCII: the same characters in any form
}

// The last temporary name that was free. After a move it is free again, so
// the next replacement tries it first, and draws a number only when it is
// taken.
SystemName free_temporary_name;

// A new file under a temporary name of its own, held for the interrupt
// clean-up from its creation until it is committed; removed if it goes
// uncommitted.
class TemporaryFile {
  public:
    explicit TemporaryFile(const ReplacedFile* keeping)
    {
        for (unsigned attempt = 0; attempt < temporary_attempts; ++attempt) {
            if (attempt > 0 || free_temporary_name.empty()) {
                free_temporary_name = drawn_temporary_name();
            }
            name_ = free_temporary_name;
            created_ = create_held(CleanupSlot::temporary, name_, keeping);
            if (!created_.name_taken) {
                return;
            }
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (created_.file != no_file) {
            discard_held(CleanupSlot::temporary, name_, created_.file);
        }
    }

    bool is_open() const { return created_.file != no_file; }
    std::error_code error() const { return created_.error; }
    std::error_code take(const SystemName& replaced_name, const ReplacedFile& attributes) const
    {
        return take_attributes(created_.file, name_, replaced_name, attributes);
    }
    std::error_code write(std::span<const std::uint8_t> data) const
    {
        return write_all(created_.file, data);
    }

    // Writes the data through to the disk, then closes the file and moves
    // it over the name, while interrupts wait: in between, the clean-up
    // would find a file it can no longer compare with its name. Once the
    // move is done, the name holds the complete file, and a power loss
    // leaves it the old file or the new one, whole. When it cannot be
    // moved, it is removed; if that fails too it stays, with its data, under
    // the temporary name.
    Result commit(const SystemName& name)
    {
        if (const std::error_code error = flush_to_disk(created_.file)) {
            return {Outcome::write_failed, Step::write, error};
        }
        const InterruptsHeldBack held_back;
        const Replacement replaced =
            close_and_replace(std::exchange(created_.file, no_file), name_, name);
        const bool removed = !replaced.moving || !remove_file(name_);
        let_go_file(CleanupSlot::temporary);
        if (!replaced.moving) {
            return Outcome::done;
        }
        if (replaced.closing) {
            return {Outcome::write_failed, Step::write, replaced.closing};
        }
        return {removed ? Outcome::cannot_create : Outcome::write_failed, Step::move,
                replaced.moving};
    }

  private:
    SystemName name_;
    NewFile created_{no_file, false, {}};
};

// The refusal of what the policy leaves as it is.
std::optional<OutputRefusal> foreseen_refusal(FoundAtName found)
{
    if (action_for(found) != AtName::leave) {
        return std::nullopt;
    }
    switch (found) {
    case FoundAtName::folder:
        return OutputRefusal::folder;
    case FoundAtName::alias:
        return OutputRefusal::alias;
    default:
        return OutputRefusal::read_only;
    }
}

Result replace_existing(const SystemName& name, std::span<const std::uint8_t> data,
                        std::error_code name_taken)
{
    const Found found = look_at_name(name);
    const AtName action = action_for(found.what);
    if (const std::optional<OutputRefusal> refusal = foreseen_refusal(found.what)) {
        return refusal_result(*refusal);
    }
    // create: what had the name a moment ago has gone, so another process is
    // at work on it; the run does not race it.
    if (action != AtName::replace_keeping && action != AtName::replace_as_new) {
        return {Outcome::cannot_create, Step::create, name_taken};
    }
    const ReplacedFile* keeping = action == AtName::replace_keeping ? &found.attributes : nullptr;
    TemporaryFile temporary(keeping);
    if (!temporary.is_open()) {
        return {Outcome::cannot_create, Step::create, temporary.error()};
    }
    if (keeping != nullptr) {
        if (const std::error_code error = temporary.take(name, *keeping)) {
            return {Outcome::cannot_create, Step::create, error};
        }
    }
    if (const std::error_code error = temporary.write(data)) {
        return {Outcome::write_failed, Step::write, error};
    }
    return temporary.commit(name);
}

} // namespace

Result write_output_file(const SystemName& name, std::span<const std::uint8_t> data)
{
    start_interrupt_cleanup();
    EntryFile file(name);
    if (!file.is_open()) {
        return file.name_taken() ? replace_existing(name, data, file.error())
                                 : Result{Outcome::cannot_create, Step::create, file.error()};
    }
    if (const std::error_code error = file.write(data)) {
        return {Outcome::write_failed, Step::write, error};
    }
    return file.commit();
}

} // namespace zema
