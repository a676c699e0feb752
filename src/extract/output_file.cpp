#include "output_file.h"

#include "decision.h"
#include "format.h"
#include "interrupt.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zema {

// Created and registered at once, so that an interrupt in between finds it.
NewFile RegisteredFile::create(const SystemName& name, const ReplacedFile* keeping)
{
    discard();
    const InterruptsDeferred deferred;
    const NewFile created = create_new_file(name, keeping);
    if (created.file != no_file) {
        register_written_file(name, created.file);
        name_ = &name;
        file_ = created.file;
    }
    return created;
}

void RegisteredFile::discard()
{
    if (file_ == no_file) {
        return;
    }
    {
        const InterruptsDeferred deferred;
        remove_own_file(name_->c_str(), file_);
        release_written_file();
    }
    close_file(std::exchange(file_, no_file));
}

SystemFile RegisteredFile::release()
{
    const InterruptsDeferred deferred;
    release_written_file();
    return std::exchange(file_, no_file);
}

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

// A new file under a temporary name of the run's own, tried first as it
// is: after a rename it is free again, so that a number is drawn only when
// it is taken.
NewFile create_temporary(RegisteredFile& file, SystemName& name, const ReplacedFile* keeping)
{
    NewFile created{no_file, false, {}};
    for (unsigned attempt = 0; attempt < temporary_attempts; ++attempt) {
        if (attempt > 0 || name.empty()) {
            name = drawn_temporary_name();
        }
        created = file.create(name, keeping);
        if (!created.name_taken) {
            break;
        }
    }
    return created;
}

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

OutputFiles::OutputFiles(OutputRules rules) : rules_(std::move(rules))
{
    const InterruptsDeferred deferred;
    register_pending_renames(renames_);
}

OutputFiles::~OutputFiles()
{
    make_renames();
    flush_renames();
    const InterruptsDeferred deferred;
    register_pending_renames({});
}

std::optional<std::size_t> OutputFiles::slot_of(const SystemName& key) const
{
    for (std::size_t slot = 0; slot < used_; ++slot) {
        if (renames_[slot].file != no_file && entries_[slot].key == key) {
            return slot;
        }
    }
    return std::nullopt;
}

// The flush goes first, with interrupts acting at once: the clean-up makes
// its own flush. Interrupts are deferred around the renames only, so that
// the clean-up finds none of them made twice. A file that cannot be renamed
// is removed; if that fails too it stays, with its data, under its
// temporary name. The first failure, in the run's order, is the outcome,
// and names its entry.
Result OutputFiles::flush_and_rename()
{
    if (used_ == 0) {
        return Outcome::done;
    }
    std::array<SystemFile, rename_batch_size> files{};
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < used_; ++slot) {
        if (renames_[slot].file != no_file) {
            files[count++] = renames_[slot].file;
        }
    }
    const std::error_code flush_error = flush_all_to_disk({files.data(), count});
    if (!flush_error && rules_.folder.flushed_as_a_whole) {
        unflushed_unchanged_.reset();
    }
    Result result = Outcome::done;
    const auto fail = [&](Result failure, std::size_t slot) {
        if (result.outcome == Outcome::done) {
            result = failure;
            result.entry = EntryText(entries_[slot].shown);
        }
    };
    const InterruptsDeferred deferred;
    for (std::size_t slot = 0; slot < used_; ++slot) {
        PendingRename& each = renames_[slot];
        if (each.file == no_file) {
            continue;
        }
        const SystemFile file = std::exchange(each.file, no_file);
        if (flush_error) {
            fail({Outcome::write_failed, Step::write, flush_error}, slot);
            remove_own_file(each.temporary.c_str(), file);
            close_file(file);
            continue;
        }
        const Replacement replaced = close_and_replace(file, each.temporary, each.target);
        if (!replaced.moving) {
            renamed_ = true;
            last_renamed_ = EntryText(entries_[slot].shown);
            continue;
        }
        const bool removed = !remove_file(each.temporary);
        fail(replaced.closing ? Result{Outcome::write_failed, Step::write, replaced.closing}
                              : Result{removed ? Outcome::cannot_create : Outcome::write_failed,
                                       Step::move, replaced.moving},
             slot);
    }
    used_ = 0;
    return result;
}

Result OutputFiles::make_renames()
{
    created_.discard();
    return flush_and_rename();
}

// The files left unchanged since the file system's last flush are made
// durable after the folder's flush, with one flush of the file system.
Result OutputFiles::flush_renames()
{
    if (std::exchange(renamed_, false)) {
        if (const std::error_code error = flush_directory()) {
            Result failed{Outcome::write_failed, Step::write, error};
            failed.entry = last_renamed_;
            return failed;
        }
    }
    if (const std::optional<EntryText> unchanged =
            std::exchange(unflushed_unchanged_, std::nullopt)) {
        if (const std::error_code error = flush_file_system()) {
            Result failed{Outcome::write_failed, Step::write, error};
            failed.entry = *unchanged;
            return failed;
        }
    }
    return Outcome::done;
}

// Taken out of the clean-up's registry first, so that it is never renamed
// once gone.
void OutputFiles::drop(std::size_t slot)
{
    PendingRename& earlier = renames_[slot];
    const InterruptsDeferred deferred;
    const SystemFile file = std::exchange(earlier.file, no_file);
    remove_own_file(earlier.temporary.c_str(), file);
    close_file(file);
}

EntryDecision OutputFiles::decide(const SystemName& name)
{
    start_interrupt_cleanup();
    created_.discard();
    name_ = name;
    attempts_ = 0;
    return decide_again();
}

// Where the folder's type leaves its letter case unknown, the first name
// found taken has the run learn it, as the keys and the archive's guard
// need it from then on: true when it has just been learnt.
bool OutputFiles::learn_spelling()
{
    if (rules_.folder.letter_case != LetterCase::unknown || std::exchange(spelling_asked_, true)) {
        return false;
    }
    const InterruptsDeferred deferred;
    if (const std::optional<SpellingFacts> learnt = zema::learn_spelling(drawn_temporary_name())) {
        learnt_spelling(rules_, *learnt);
    }
    return true;
}

bool OutputFiles::folds_letter_case()
{
    learn_spelling();
    return rules_.folder.letter_case == LetterCase::insensitive;
}

// The pending renames may hold the last descriptors that the process may
// open: they are made first, and the file is created again. Nothing when
// the name is found taken, with the system's error.
std::optional<EntryDecision> OutputFiles::create_at_name(std::error_code& taken)
{
    NewFile created = created_.create(name_, nullptr);
    if (!created_.is_open() && is_out_of_descriptors(created.error) && used_ > 0) {
        if (Result renamed = make_renames(); renamed.outcome != Outcome::done) {
            return EntryDecision{OutputAction::refuse, renamed};
        }
        created = created_.create(name_, nullptr);
    }
    if (created_.is_open()) {
        return EntryDecision{OutputAction::create};
    }
    if (!created.name_taken) {
        return EntryDecision{OutputAction::refuse,
                             {Outcome::cannot_create, Step::create, created.error}};
    }
    taken = created.error;
    return std::nullopt;
}

EntryDecision OutputFiles::judge_found() const
{
    const OutputDecision decision = decide_output(rules_, name_, found_);
    if (decision.action == OutputAction::refuse) {
        const std::error_code reason = decision.refusal == OutputRefusal::not_writable
                                           ? rules_.folder.new_file_error
                                           : found_.error;
        return {OutputAction::refuse, refusal_result(decision.refusal, reason)};
    }
    return {decision.action};
}

EntryDecision OutputFiles::decide_again()
{
    std::error_code taken;
    while (attempts_ < taken_name_attempts) {
        key_ = name_key(rules_, name_);
        pending_ = slot_of(key_);
        if (!pending_) {
            std::error_code error;
            if (const std::optional<EntryDecision> created = create_at_name(error)) {
                return *created;
            }
            if (learn_spelling()) {
                continue;
            }
            taken = error;
        }
        ++attempts_;
        found_ =
            pending_ ? file_status(renames_[*pending_].temporary) : look_at_name(rules_, name_);
        if (found_.what != FileType::nothing) {
            return judge_found();
        }
    }
    return {OutputAction::refuse, {Outcome::cannot_create, Step::create, taken}};
}

// With the descriptor gone, nothing can tell whether the name still holds
// this run's file: it stays, even when closing reports an error. An old
// file that goes while the replacement takes its attributes sends the name
// back through the decision.
Result OutputFiles::write(std::string_view shown, std::span<const std::uint8_t> data)
{
    if (std::optional<Result> left = leave_if_unchanged(shown, data)) {
        return *left;
    }
    for (;;) {
        if (created_.is_open()) {
            return write_created(data);
        }
        if (const std::optional<Result> replaced = replace(shown, data)) {
            return *replaced;
        }
        const EntryDecision again = decide_again();
        if (again.action == OutputAction::refuse) {
            return again.refusal;
        }
        if (again.action == OutputAction::keep) {
            return Outcome::done;
        }
    }
}

Result OutputFiles::write_created(std::span<const std::uint8_t> data)
{
    if (const std::error_code error = write_all(created_.file(), data)) {
        created_.discard();
        return {Outcome::write_failed, Step::write, error};
    }
    if (const std::error_code error = close_file(created_.release())) {
        return {Outcome::write_failed, Step::write, error};
    }
    return Outcome::done;
}

// A regular file that the rules let the run replace, and that holds exactly
// the entry's bytes already, stays as it is, its inode, times and
// attributes with it. Where one flush covers the file system, the next
// batch's flush or finish's makes it durable; elsewhere it is flushed now.
std::optional<Result> OutputFiles::leave_if_unchanged(std::string_view shown,
                                                      std::span<const std::uint8_t> data)
{
    if (created_.is_open() || pending_ || found_.what != FileType::writable_file ||
        found_.size != data.size()) {
        return std::nullopt;
    }
    const bool flushed_as_a_whole = rules_.folder.flushed_as_a_whole;
    const Comparison compared = compare_file(name_, data, !flushed_as_a_whole);
    if (!compared.same) {
        return std::nullopt;
    }
    if (compared.flushing) {
        return Result{Outcome::write_failed, Step::write, compared.flushing};
    }
    if (flushed_as_a_whole) {
        unflushed_unchanged_ = EntryText(shown);
    }
    return Result(Outcome::done);
}

// A complete new file under a temporary name, which then waits as the
// name's pending rename; an earlier pending rename of the name is dropped,
// and a full batch is flushed. The attributes are the old file's, or those
// of the name's pending rename's file, which has them.
std::optional<Result> OutputFiles::replace(std::string_view shown,
                                           std::span<const std::uint8_t> data)
{
    const ReplacedFile* keeping =
        action_for(found_.what) == AtName::replace_keeping ? &found_.attributes : nullptr;
    RegisteredFile temporary;
    if (const Result created = create_replacement(temporary, keeping);
        created.outcome != Outcome::done) {
        return created;
    }
    if (keeping != nullptr) {
        const SystemName& source = pending_ ? renames_[*pending_].temporary : name_;
        if (const std::error_code error =
                take_attributes(temporary.file(), renames_[used_].temporary, source, *keeping)) {
            if (is_name_gone(error)) {
                return std::nullopt;
            }
            return Result{Outcome::cannot_create, Step::create, error};
        }
    }
    if (const std::error_code error = write_all(temporary.file(), data)) {
        return Result{Outcome::write_failed, Step::write, error};
    }
    add_pending_rename(temporary, shown);
    if (pending_) {
        drop(*std::exchange(pending_, std::nullopt));
    }
    return used_ == rename_batch_size ? flush_and_rename() : Result(Outcome::done);
}

// The pending renames may hold the last descriptors that the process may
// open: they are made first, the name's own with them, and the temporary
// file is made again.
Result OutputFiles::create_replacement(RegisteredFile& temporary, const ReplacedFile* keeping)
{
    NewFile created = create_temporary(temporary, renames_[used_].temporary, keeping);
    if (!temporary.is_open() && used_ > 0 && is_out_of_descriptors(created.error)) {
        pending_.reset();
        if (Result renamed = make_renames(); renamed.outcome != Outcome::done) {
            return renamed;
        }
        created = create_temporary(temporary, renames_[used_].temporary, keeping);
    }
    if (!temporary.is_open()) {
        return {Outcome::cannot_create, Step::create, created.error};
    }
    return Outcome::done;
}

// Registered for the clean-up as a pending rename from here on.
void OutputFiles::add_pending_rename(RegisteredFile& temporary, std::string_view shown)
{
    {
        const InterruptsDeferred deferred;
        renames_[used_].target = name_;
        renames_[used_].file = temporary.release();
    }
    entries_[used_] = {key_, std::string(shown)};
    ++used_;
}

} // namespace zema
