#pragma once

// Writing an extracted entry's file without harming what already has its
// name: the file under that name is either what it was before or the
// entry's complete data, never a half-written mix.

#include "decision.h"
#include "file_io.h"
#include "interrupt.h"
#include "outcome.h"
#include "system_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zema {

// What becomes of an entry's file, as OutputFiles::decide finds it.
struct EntryDecision {
    OutputAction action;
    // For refuse: the rule's refusal, or why no file could be created.
    Result refusal = Outcome::done;
};

// The pending renames that wait for one flush covering them all, a batch:
// one syncfs on Linux, which gets most of the gain of a flush per run, well
// below the usual limit of 1024 open files (on FUSE, whose daemon gets no
// syncfs, an fdatasync of each file). Windows documents no call that
// a program may make to flush many files at once: each is flushed by
// itself, and renamed at once.
inline constexpr std::size_t rename_batch_size = is_windows ? 1 : 256;
static_assert(rename_batch_size <= most_pending_renames);

// A file this run creates and writes, registered for clean-up from its
// creation until it is released; removed, while its name still refers to
// it, if it goes before. The name must outlive the registration.
class RegisteredFile {
  public:
    RegisteredFile() = default;
    RegisteredFile(const RegisteredFile&) = delete;
    RegisteredFile& operator=(const RegisteredFile&) = delete;
    ~RegisteredFile() { discard(); }

    // Creates the file exclusively under the name, as create_new_file does.
    NewFile create(const SystemName& name, const ReplacedFile* keeping);
    bool is_open() const { return file_ != no_file; }
    SystemFile file() const { return file_; }
    // Removes the file from its name while the name refers to it, then
    // closes it.
    void discard();
    // Ends the registration and gives the file, still open.
    SystemFile release();

  private:
    const SystemName* name_ = nullptr;
    SystemFile file_ = no_file;
};

// The files of a run, written to the current folder as the policy says.
// Each name is decided when the run reaches it, from what the system says
// there: a name that nothing has costs an openat, a write and a close. A
// replacement writes a new temporary file of an unpredictable name, which
// then waits, complete and open, as a pending rename in a batch of
// rename_batch_size. When the batch is full, or the run ends or stops, or no
// more files may be opened, the batch is flushed, which writes its files
// through to the disk, and each file is renamed over its target in the
// run's order; after the run's last renames, the folder is flushed too. So
// a power loss leaves each replaced name its old file or the new one,
// whole, and once the run has ended well, the new one; other hard links of
// a replaced file keep the old data. Whatever ends the run, the pending
// renames are made first, on the destruction at the latest.
class OutputFiles {
  public:
    explicit OutputFiles(OutputRules rules);
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    ~OutputFiles();

    // Decides what becomes of what has the name. The file is created at
    // once, exclusively, so that nothing planted under the name is written
    // through; only a name found taken is asked of the system and judged by
    // the rules, and one that is gone again by then is created anew. A
    // pending rename of the name is judged in its place, as the name will
    // hold it. For create the new file is open and empty; a decision that is
    // not written is undone by the next one, or by make_renames.
    EntryDecision decide(const SystemName& name);

    // Writes the last decision's file, create or replace: done, the entry's
    // file written or pending, or a regular file to be replaced left as it
    // is because it holds exactly the data already; cannot_create when no temporary file could be
    // made, or renamed, under the name; write_failed when the data could not
    // be written in full, or a flush failed. A failure of the pending
    // renames comes first, as theirs are earlier entries. The incomplete
    // file is removed while its name still refers to it; it stays when it
    // cannot be removed, or when only closing a new file failed (with the
    // descriptor gone, nothing can tell that the name still holds it). The
    // old file stays as it was on any failure. Each failure gives its step
    // and the system's error; a pending rename's failure names its entry.
    // shown is the entry's "extract : " text, kept with its pending rename.
    // Once a replacement is complete, an earlier pending rename of its name
    // is dropped and its file removed unflushed, so that a name has one
    // pending rename at most.
    Result write(std::string_view shown, std::span<const std::uint8_t> data);

    // Removes a new file that was not written, flushes the pending renames'
    // files and makes the renames: done, or the first failure in the run's
    // order, which names its entry. When the flush fails, every file it
    // covered fails and is removed.
    Result make_renames();

    // Flushes the folder when renames were made in it since its last flush,
    // then the file system when files were left unchanged since its last
    // flush: done, or the failure, which names the last rename's or
    // unchanged file's entry, as what they hold may not be on the disk.
    Result flush_renames();

    // Whether names here are one file whatever their letter case, learnt
    // first where the folder's type does not tell.
    bool folds_letter_case();

  private:
    // What the run keeps of each pending rename's entry, slot for slot.
    struct Entry {
        SystemName key; // name_key of the target
        std::string shown;
    };

    std::optional<std::size_t> slot_of(const SystemName& key) const;
    bool learn_spelling();
    EntryDecision decide_again();
    // Nothing when the name is found taken, with the system's error.
    std::optional<EntryDecision> create_at_name(std::error_code& taken);
    // The rules' decision on what the name holds.
    EntryDecision judge_found() const;
    Result write_created(std::span<const std::uint8_t> data);
    Result flush_and_rename();
    void drop(std::size_t slot);
    // Nothing when the old file went while its attributes were taken.
    std::optional<Result> replace(std::string_view shown, std::span<const std::uint8_t> data);
    Result create_replacement(RegisteredFile& temporary, const ReplacedFile* keeping);
    void add_pending_rename(RegisteredFile& temporary, std::string_view shown);
    // Nothing when the entry's file is to be written.
    std::optional<Result> leave_if_unchanged(std::string_view shown,
                                             std::span<const std::uint8_t> data);

    OutputRules rules_;
    // The last decision's.
    SystemName name_;
    SystemName key_;
    FileStatus found_{FileType::nothing}; // what has the name, for replace
    std::optional<std::size_t> pending_;  // the slot of the name's pending rename
    RegisteredFile created_;              // for create
    unsigned attempts_ = 0;               // of the name's decision, found taken
    bool spelling_asked_ = false;         // learn_spelling has asked the system
    // Registered for clean-up with the first replacement, and never moved.
    std::array<PendingRename, rename_batch_size> renames_;
    std::array<Entry, rename_batch_size> entries_;
    std::size_t used_ = 0;   // slots filled since the last flush, dropped ones included
    bool renamed_ = false;   // since the folder's last flush
    EntryText last_renamed_; // the last rename's entry, for a failed folder flush
    // The entry of the last file left unchanged since the file system's last
    // flush, which flush_renames makes.
    std::optional<EntryText> unflushed_unchanged_;
};

} // namespace zema
