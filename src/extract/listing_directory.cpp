/*
 * Foresees what each entry would meet at its name without writing anything. decide consults the
 * record of earlier entries, then the system, and keeps its answer in the decided_ members. wrote
 * or left_unchanged enters that answer in the record, where a later name of the same key meets it.
 * left_unchanged takes no name, so it must directly follow the decide it settles.
 */
#include "listing_directory.h"

#include "paths.h"

#include <optional>
#include <utility>

namespace zema {

OutputDirectory::OutputDirectory(OutputRules rules, Look look)
    : rules_(std::move(rules)), look_(std::move(look))
{
}

FileStatus OutputDirectory::found_at(const SystemName& key, const SystemName& name) const
{
    // The record comes before look_, since the disk does not show files that are only foreseen.
    if (const auto written = written_.find(key); written != written_.end()) {
        return written->second;
    }
    if (short_names_.contains(key)) {
        return {FileType::alias};
    }
    return look_(name);
}

// The first number whose short name nothing has; beyond the fourth,
// Windows makes a short name from a hash of the long one.
std::optional<SystemName> OutputDirectory::free_short_name(const SystemName& name) const
{
    for (int number = 1; number <= 4; ++number) {
        const std::optional<SystemName> candidate = short_name(name, number);
        if (!candidate) {
            return std::nullopt;
        }
        const SystemName key = name_key(rules_, *candidate);
        if (found_at(key, *candidate).what == FileType::nothing) {
            return key;
        }
    }
    return std::nullopt;
}

OutputDecision OutputDirectory::decide(const SystemName& name)
{
    decided_key_ = name_key(rules_, name);
    decided_found_ = found_at(decided_key_, name);
    decided_from_written_ = written_.contains(decided_key_);
    decided_ = decide_output(rules_, name, decided_found_);
    depends_on_modes_ = false;
    // Deciding again with writable_file and read_only swapped shows whether the unknown mode
    // matters: only a different decision sets the flag.
    if (!rules_.folder.keeps_modes && !rules_.runner.may_write_any_file && decided_from_written_) {
        FileStatus otherwise = decided_found_;
        otherwise.what =
            otherwise.what == FileType::read_only ? FileType::writable_file : FileType::read_only;
        depends_on_modes_ = decide_output(rules_, name, otherwise) != decided_;
    }
    decided_short_name_ = decided_.action == OutputAction::create && rules_.folder.short_names
                              ? free_short_name(name)
                              : std::nullopt;
    return decided_;
}

void OutputDirectory::left_unchanged()
{
    // Once recorded, the file no longer counts as found by the system when a later entry has the
    // same key.
    written_.insert_or_assign(decided_key_, decided_found_);
}

void OutputDirectory::wrote(const SystemName& name)
{
    // Keys are compared, so another spelling of the decided file keeps that decision.
    if (name_key(rules_, name) != decided_key_) {
        decide(name);
    }
    written_.insert_or_assign(decided_key_, written_file(rules_, decided_found_, decided_.action));
    if (decided_short_name_) {
        short_names_.insert(*decided_short_name_);
    }
}

} // namespace zema
