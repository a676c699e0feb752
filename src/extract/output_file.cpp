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

// A name that is found taken and then free again, over and over, is another
// process's at work: the run does not race it for ever.
constexpr unsigned taken_name_attempts = 4;

} // namespace

OutputFiles::OutputFiles(OutputRules rules) : rules_(std::move(rules)) {}

OutputFiles::~OutputFiles()
{
    finish();
}

std::optional<std::size_t> OutputFiles::waiting_place_of(const SystemName& key) const
{
    if (!waits()) {
        return std::nullopt;
    }
    for (const Batch batch : {filling_, flushing_.value_or(Batch{})}) {
        for (std::size_t place = batch.first; place < batch.first + batch.count; ++place) {
            if (waiting_[place].file != no_file && waiting_[place].key == key) {
                return place;
            }
        }
    }
    return std::nullopt;
}

bool OutputFiles::is_filling(std::size_t place) const
{
    return place >= filling_.first && place < filling_.first + filling_.count;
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
    for (std::size_t place = batch.first; place < batch.first + batch.count; ++place) {
        Waiting& each = waiting_[place];
        const SystemFile file = std::exchange(each.file, no_file);
        if (file == no_file) {
            continue;
        }
        if (flush_error) {
            fail({Outcome::write_failed, Step::write, flush_error}, each.shown);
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
    std::size_t count = 0;
    for (std::size_t place = batch.first; place < batch.first + batch.count; ++place) {
        if (waiting_[place].file != no_file) {
            files_[batch.first + count++] = waiting_[place].file;
        }
    }
    return {files_.data() + batch.first, count};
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
    discard_created();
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

void OutputFiles::discard_created()
{
    if (created_ != no_file) {
        discard_held(name_, std::exchange(created_, no_file));
    }
}

// Taken away from the clean-up first, so that it is never moved once gone.
void OutputFiles::discard_waiting(std::size_t place)
{
    Waiting& earlier = waiting_[place];
    const SystemFile file = std::exchange(earlier.file, no_file);
    {
        const InterruptsDeferred deferred;
        release_waiting_files(place, 1);
        remove_own_file(earlier.temporary.c_str(), file);
    }
    close_file(file);
}

EntryDecision OutputFiles::decide(const SystemName& name)
{
    start_interrupt_cleanup();
    discard_created();
    failed_entry_.reset();
    name_ = name;
    key_ = name_key(rules_, name);
    waiting_at_ = waiting_place_of(key_);
    std::error_code taken;
    for (unsigned attempt = 0; attempt < taken_name_attempts; ++attempt) {
        if (waiting_at_) {
            found_ = inspect_name(waiting_[*waiting_at_].temporary);
        } else {
            NewFile created = create_held(name_, nullptr);
            // The waiting files may hold the last descriptors that the
            // process may open: they are moved first.
            if (created.file == no_file && is_out_of_descriptors(created.error) && waits()) {
                if (Result finished = finish(); finished.outcome != Outcome::done) {
                    return {OutputAction::refuse, finished};
                }
                created = create_held(name_, nullptr);
            }
            if (created.file != no_file) {
                created_ = created.file;
                return {OutputAction::create};
            }
            if (!created.name_taken) {
                return {OutputAction::refuse,
                        {Outcome::cannot_create, Step::create, created.error}};
            }
            taken = created.error;
            found_ = inspect_name(name_);
            if (found_.what == FoundAtName::nothing) {
                continue;
            }
        }
        const OutputDecision decision = decide_output(rules_, name_, found_);
        if (decision.action == OutputAction::refuse) {
            return {OutputAction::refuse, refusal_result(decision.refusal)};
        }
        return {decision.action};
    }
    return {OutputAction::refuse, {Outcome::cannot_create, Step::create, taken}};
}

// Lets the new file go and closes it. With the descriptor gone, nothing can
// tell whether the name still holds this run's file: it stays, even when
// closing reports an error.
Result OutputFiles::write(std::string_view shown, std::span<const std::uint8_t> data)
{
    if (created_ == no_file) {
        return replace(shown, data);
    }
    if (const std::error_code error = write_all(created_, data)) {
        discard_created();
        return {Outcome::write_failed, Step::write, error};
    }
    {
        const InterruptsDeferred deferred;
        release_written_file();
    }
    if (const std::error_code error = close_file(std::exchange(created_, no_file))) {
        return {Outcome::write_failed, Step::write, error};
    }
    return Outcome::done;
}

// The waiting files may hold the last descriptors that the process may
// open: they are moved first, and the temporary file is made again. The
// attributes are the old file's, or those of this run's file that waits for
// the name, which has them.
Result OutputFiles::replace(std::string_view shown, std::span<const std::uint8_t> data)
{
    const AtName action = action_for(found_.what);
    const ReplacedFile* keeping = action == AtName::replace_keeping ? &found_.attributes : nullptr;
    if (waiting_.empty()) {
        waiting_.resize(waiting_places);
    }
    for (bool first_try = true;; first_try = false) {
        const std::size_t place = filling_.first + filling_.count;
        Waiting* next = &waiting_[place];
        next->target = name_;
        next->key = key_;
        next->shown = shown;
        TemporaryFile temporary(next->temporary, keeping);
        if (temporary.is_open()) {
            if (keeping != nullptr) {
                const SystemName& source =
                    waiting_at_ ? waiting_[*waiting_at_].temporary : next->target;
                if (const std::error_code error = temporary.take(source, *keeping)) {
                    return {Outcome::cannot_create, Step::create, error};
                }
            }
            if (const std::error_code error = temporary.write(data)) {
                return {Outcome::write_failed, Step::write, error};
            }
            next->file = temporary.wait(place, next->target);
            ++filling_.count;
            if (waiting_at_ && is_filling(*waiting_at_)) {
                discard_waiting(*std::exchange(waiting_at_, std::nullopt));
            }
            return filling_.count == replacement_batch_size ? start_flush() : Result(Outcome::done);
        }
        const std::error_code error = temporary.error();
        if (!first_try || !waits() || !is_out_of_descriptors(error)) {
            return {Outcome::cannot_create, Step::create, error};
        }
        // The file that waits for the name is moved as well.
        waiting_at_.reset();
        if (Result finished = finish(); finished.outcome != Outcome::done) {
            return finished;
        }
    }
}

} // namespace zema
