#include "output_file.h"

#include "decision.h"
#include "format.h"
#include "interrupt.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zema {

namespace {

// Created and held at once, so that an interrupt in between finds it.
NewFile create_held(const SystemName& name, const ReplacedFile* keeping)
{
    const InterruptsDeferred deferred;
    const NewFile created = create_new_file(name, keeping);
    if (created.file != no_file) {
        hold_written_file(name, created.file);
    }
    return created;
}

// Removes the file, still open, from its name while the name refers to it,
// then closes it.
void discard_held(const SystemName& name, SystemFile file)
{
    {
        const InterruptsDeferred deferred;
        remove_own_file(name.c_str(), file);
        release_written_file();
    }
    close_file(file);
}

// A new file under the entry's own name, held for the interrupt clean-up
// from its creation until it is committed; removed if it goes uncommitted.
// The name must outlive it.
class EntryFile {
  public:
    explicit EntryFile(const SystemName& name) : name_(name), created_(create_held(name, nullptr))
    {
    }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;
    ~EntryFile()
    {
        if (created_.file != no_file) {
            discard_held(name_, created_.file);
        }
    }

    bool is_open() const { return created_.file != no_file; }
    bool name_taken() const { return created_.name_taken; }
    void open_again() { created_ = create_held(name_, nullptr); }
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
            const InterruptsDeferred deferred;
            release_written_file();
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

// A new file under a temporary name of its own, held for the interrupt
// clean-up from its creation until it waits for its move; removed if it
// goes before. The name is one of the run's own, tried first as it is: after
// a move it is free again, so that a number is drawn only when it is taken.
class TemporaryFile {
  public:
    TemporaryFile(SystemName& name, const ReplacedFile* keeping) : name_(name)
    {
        for (unsigned attempt = 0; attempt < temporary_attempts; ++attempt) {
            if (attempt > 0 || name_.empty()) {
                name_ = drawn_temporary_name();
            }
            created_ = create_held(name_, keeping);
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
            discard_held(name_, created_.file);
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

    // Hands the complete file, still open, to the clean-up as one that waits
    // at that place to be moved over target.
    SystemFile wait(std::size_t place, const SystemName& target)
    {
        const InterruptsDeferred deferred;
        release_written_file();
        hold_waiting_file(place, name_, target, created_.file);
        return std::exchange(created_.file, no_file);
    }

  private:
    SystemName& name_;
    NewFile created_{no_file, false, {}};
};

} // namespace

OutputFiles::~OutputFiles()
{
    finish();
}

bool OutputFiles::waits_for(const SystemName& name) const
{
    if (!waits()) {
        return false;
    }
    const SystemName key = file_name_key(name);
    const auto holds = [&](Batch batch) {
        const auto first = waiting_.begin() + static_cast<std::ptrdiff_t>(batch.first);
        return std::any_of(first, first + static_cast<std::ptrdiff_t>(batch.count),
                           [&key](const Waiting& each) { return each.key == key; });
    };
    return holds(filling_) || (flushing_ && holds(*flushing_));
}

// With interrupts deferred by the caller: the clean-up would otherwise find
// files that are already moved, or flush them again. A file that cannot be
// moved is removed; if that fails too it stays, with its data, under its
// temporary name. The first failure, in the run's order, is the outcome,
// and the entry it is of is kept unless an earlier batch's failure is.
Result OutputFiles::move(Batch batch, std::error_code flush_error)
{
    Result result = Outcome::done;
    const auto fail = [&](Result failure, std::string_view shown) {
        if (result.outcome == Outcome::done) {
            result = failure;
            if (!failed_entry_) {
                failed_entry_ = shown;
            }
        }
    };
    if (flush_error) {
        fail({Outcome::write_failed, Step::write, flush_error}, waiting_[batch.first].shown);
    }
    for (std::size_t place = batch.first; place < batch.first + batch.count; ++place) {
        Waiting& each = waiting_[place];
        const SystemFile file = std::exchange(each.file, no_file);
        if (flush_error) {
            remove_own_file(each.temporary.c_str(), file);
            close_file(file);
            continue;
        }
        const Replacement replaced = close_and_replace(file, each.temporary, each.target);
        if (!replaced.moving) {
            continue;
        }
        const bool removed = !remove_file(each.temporary);
        fail(replaced.closing ? Result{Outcome::write_failed, Step::write, replaced.closing}
                              : Result{removed ? Outcome::cannot_create : Outcome::write_failed,
                                       Step::move, replaced.moving},
             each.shown);
    }
    release_waiting_files(batch.first, batch.count);
    return result;
}

// The batch's descriptors, gathered where the flush reads them until it is
// waited for.
std::span<const SystemFile> OutputFiles::files_of(Batch batch)
{
    for (std::size_t place = batch.first; place < batch.first + batch.count; ++place) {
        files_[place] = waiting_[place].file;
    }
    return {files_.data() + batch.first, batch.count};
}

// Waits for the flush that was started, then moves its files.
Result OutputFiles::move_flushed()
{
    if (!flushing_) {
        return Outcome::done;
    }
    const InterruptsDeferred deferred;
    const std::error_code flush_error = flush_.wait();
    const Result moved = move(*flushing_, flush_error);
    flushing_.reset();
    set_oldest_waiting_place(filling_.first);
    return moved;
}

// Flushes the batch that fills, waiting for it, then moves its files.
Result OutputFiles::move_filling()
{
    if (filling_.count == 0) {
        return Outcome::done;
    }
    const InterruptsDeferred deferred;
    const Result moved = move(filling_, flush_.flush(files_of(filling_)));
    filling_.count = 0;
    return moved;
}

Result OutputFiles::finish()
{
    failed_entry_.reset();
    const Result flushed = move_flushed();
    const Result moved = move_filling();
    return flushed.outcome != Outcome::done ? flushed : moved;
}

// The earlier batch's files are moved first; when that fails, the full
// batch is flushed and moved at once, as the run stops.
Result OutputFiles::start_flush()
{
    if (Result moved = move_flushed(); moved.outcome != Outcome::done) {
        move_filling();
        return moved;
    }
    flush_.start(files_of(filling_));
    flushing_ = filling_;
    filling_ = {(filling_.first + replacement_batch_size) % waiting_places, 0};
    if constexpr (!replacement_flush_overlaps) {
        return move_flushed();
    }
    return Outcome::done;
}

Result OutputFiles::settle(const SystemName& name)
{
    failed_entry_.reset();
    return waits_for(name) ? finish() : Result(Outcome::done);
}

Result OutputFiles::replace_existing(const SystemName& name, std::string_view shown,
                                     std::span<const std::uint8_t> data, std::error_code name_taken)
{
    const Found found = inspect_name(name);
    const AtName action = action_for(found.what);
    if (action == AtName::leave) {
        return refusal_result(refusal_for(found.what));
    }
    // create: what had the name a moment ago has gone, so another process is
    // at work on it; the run does not race it.
    if (!is_replacement(action)) {
        return {Outcome::cannot_create, Step::create, name_taken};
    }
    return replace_found(name, shown, data, found);
}

namespace {

// The errors of the POSIX calls are generic_category's, the errno values.
// The categories are compared by address: UndefinedBehaviorSanitizer cannot
// see the type of the C++ library's own category object.
bool is_out_of_descriptors(std::error_code error)
{
    return &error.category() == &std::generic_category() &&
           (error.value() == static_cast<int>(std::errc::too_many_files_open) ||
            error.value() == static_cast<int>(std::errc::too_many_files_open_in_system));
}

} // namespace

// The waiting files may hold the last descriptors that the process may
// open: they are moved first, and the temporary file is made again.
Result OutputFiles::replace_found(const SystemName& name, std::string_view shown,
                                  std::span<const std::uint8_t> data, const Found& found)
{
    const AtName action = action_for(found.what);
    const ReplacedFile* keeping = action == AtName::replace_keeping ? &found.attributes : nullptr;
    if (waiting_.empty()) {
        waiting_.resize(waiting_places);
    }
    for (bool first_try = true;; first_try = false) {
        const std::size_t place = filling_.first + filling_.count;
        Waiting* next = &waiting_[place];
        next->target = name;
        next->key = file_name_key(name);
        next->shown = shown;
        TemporaryFile temporary(next->temporary, keeping);
        if (temporary.is_open()) {
            if (keeping != nullptr) {
                if (const std::error_code error = temporary.take(name, *keeping)) {
                    return {Outcome::cannot_create, Step::create, error};
                }
            }
            if (const std::error_code error = temporary.write(data)) {
                return {Outcome::write_failed, Step::write, error};
            }
            next->file = temporary.wait(place, next->target);
            ++filling_.count;
            return filling_.count == replacement_batch_size ? start_flush() : Result(Outcome::done);
        }
        const std::error_code error = temporary.error();
        if (!first_try || !waits() || !is_out_of_descriptors(error)) {
            return {Outcome::cannot_create, Step::create, error};
        }
        if (Result finished = finish(); finished.outcome != Outcome::done) {
            return finished;
        }
    }
}

Result OutputFiles::write(const SystemName& name, std::string_view shown,
                          std::span<const std::uint8_t> data, bool may_replace, const Found* seen)
{
    start_interrupt_cleanup();
    if (Result settled = settle(name); settled.outcome != Outcome::done) {
        return settled;
    }
    if (seen != nullptr && is_replacement(action_for(seen->what))) {
        return replace_found(name, shown, data, *seen);
    }
    EntryFile file(name);
    // The waiting files may hold the last descriptors that the process may
    // open: they are moved first, and the file is opened again.
    if (!file.is_open() && !file.name_taken() && waits()) {
        if (Result finished = finish(); finished.outcome != Outcome::done) {
            return finished;
        }
        file.open_again();
    }
    if (!file.is_open() && file.name_taken() && !may_replace) {
        return Outcome::done;
    }
    if (!file.is_open()) {
        return file.name_taken() ? replace_existing(name, shown, data, file.error())
                                 : Result{Outcome::cannot_create, Step::create, file.error()};
    }
    if (const std::error_code error = file.write(data)) {
        return {Outcome::write_failed, Step::write, error};
    }
    return file.commit();
}

} // namespace zema
