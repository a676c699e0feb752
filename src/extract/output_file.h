#pragma once

// Writing an extracted entry's file without harming what already has its
// name: the file under that name is either what it was before or the
// entry's complete data, never a half-written mix.

#include "decision.h"
#include "file_io.h"
#include "outcome.h"
#include "system_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zema {

// What is done with what has an entry's name.
enum class AtName {
    create,          // created exclusively and written at once
    replace_keeping, // replaced by a complete new file that keeps its attributes
    replace_as_new,  // replaced by a complete new file, as if there were none
    leave,           // left as it is: the entry's file cannot be created
};

struct ExistingFilePolicy {
    FoundAtName found;
    AtName action;
};

inline constexpr ExistingFilePolicy existing_file_policy[] = {
    {FoundAtName::nothing, AtName::create},
    {FoundAtName::writable_file, AtName::replace_keeping},
    // A link is replaced, never followed: its target is never opened.
    {FoundAtName::link_or_special, AtName::replace_as_new},
    {FoundAtName::read_only, AtName::leave},
    {FoundAtName::folder, AtName::leave},
    {FoundAtName::alias, AtName::leave},
};

constexpr bool is_replacement(AtName action)
{
    return action == AtName::replace_keeping || action == AtName::replace_as_new;
}

constexpr AtName action_for(FoundAtName found)
{
    for (const ExistingFilePolicy& policy : existing_file_policy) {
        if (policy.found == found) {
            return policy.action;
        }
    }
    return AtName::leave;
}

// What becomes of an entry's file, as OutputFiles::decide finds it.
struct EntryDecision {
    OutputAction action;
    // For refuse: the rule's refusal, or why no file could be created.
    Result refusal = Outcome::done;
};

// The files of a run, written to the current folder as the policy says.
// Each name is decided when the run reaches it, from what the system says
// there: a name that nothing has costs an openat, a write and a close. A
// replacement writes a new temporary file of an unpredictable name, which
// then waits, complete and open, in a batch of replacement_batch_size. A
// full batch's flush, which writes them all through to the disk, is made
// while the run writes the next batch; when that one is full too, the run
// waits for the flush and moves each of its files over its name in the
// run's order. When the run ends or stops, or no more files may be opened,
// the batch that fills is flushed and moved too, after the earlier one. So a
// power loss leaves each replaced name its old file or the new one, whole,
// and other hard links of a replaced file keep the old data. Whatever ends
// the run, the waiting files take their names first, on the destruction at
// the latest.
class OutputFiles {
  public:
    explicit OutputFiles(OutputRules rules);
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles();

    // Decides what becomes of what has the name. The file is created at
    // once, exclusively, so that nothing planted under the name is written
    // through; only a name found taken is asked of the system and judged by
    // the rules, and one that is gone again by then is created anew. A file
    // of this run that waits for the name is judged in its place, as the
    // name will hold it. For create the new file is open and empty; a
    // decision that is not written is undone by the next one, or by finish.
    EntryDecision decide(const SystemName& name);

    // Writes the last decision's file, create or replace: done, the entry's
    // file written or waiting; cannot_create when no temporary file could be
    // made, or moved into place, under the name; write_failed when the data
    // could not be written in full, or a flush failed. A failure of the
    // waiting files comes first, as theirs are earlier entries. The
    // incomplete file is removed while its name still refers to it; it stays
    // when it cannot be removed, or when only closing a new file failed
    // (with the descriptor gone, nothing can tell that the name still holds
    // it). The old file stays as it was on any failure. Each failure gives
    // its step and the system's error. shown is the entry's "extract : "
    // text, kept for failed_entry. Once a replacement is complete, the file
    // that waited for its name in the batch that fills is removed
    // unflushed, so that at most one file a name waits there.
    Result write(std::string_view shown, std::span<const std::uint8_t> data);

    // Removes a new file that was not written, flushes the waiting files and
    // moves each over its name: done, or the first failure. When the flush
    // fails, every file it covered fails and is removed.
    Result finish();

    // The "extract : " text of the entry whose failure the last write or
    // finish gave, when it was a waiting one's or the entry's own.
    std::optional<std::string_view> failed_entry() const { return failed_entry_; }

  private:
    struct Waiting {
        SystemName temporary; // the place's name, kept for its next file
        SystemName target;
        SystemName key; // name_key of target
        std::string shown;
        SystemFile file = no_file; // no_file for a file taken away, or none yet
    };
    // The waiting files at places first to first + count.
    struct Batch {
        std::size_t first = 0;
        std::size_t count = 0;
    };

    bool waits() const { return filling_.count > 0 || flushing_.has_value(); }
    std::optional<std::size_t> waiting_place_of(const SystemName& key) const;
    bool is_filling(std::size_t place) const;
    std::span<const SystemFile> files_of(Batch batch);
    Result move(Batch batch, std::error_code flush_error);
    Result move_flushed();
    Result move_filling();
    Result start_flush();
    void discard_created();
    void discard_waiting(std::size_t place);
    Result replace(std::string_view shown, std::span<const std::uint8_t> data);

    OutputRules rules_;
    // The last decision's.
    SystemName name_;
    SystemName key_;
    Found found_{FoundAtName::nothing};     // what has the name, for replace
    std::optional<std::size_t> waiting_at_; // a file of this run that waits for it
    SystemFile created_ = no_file;          // for create
    // Made with the first replacement, waiting_places long, and never
    // resized: the clean-up holds its names.
    std::vector<Waiting> waiting_;
    Batch filling_;
    std::optional<Batch> flushing_;                  // started, its files not yet moved
    std::array<SystemFile, waiting_places> files_{}; // what the flushes are given
    std::optional<std::string_view> failed_entry_;
    BackgroundFlush flush_; // last: its thread ends before the rest goes
};

} // namespace zema
