#pragma once

// The listing's model of the current folder, judged by the run's own
// decision.

#include "decision.h"
#include "file_io.h"
#include "system_types.h"

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace zema {

// What the listing foresees of the folder at each entry: what was there
// before the run, asked of the system at the entry's name, with what the
// listing's own earlier entries would have written over it, worked out from
// the rules. Nothing reads the whole folder.
class OutputDirectory {
  public:
    using Look = std::function<FileStatus(const SystemName&)>;

    // A folder of those rules whose names look answers: file_status for
    // the current folder as the system shows it now.
    OutputDirectory(OutputRules rules, Look look);

    OutputDecision decide(const SystemName& name);

    // Whether the last decision met the listing's own earlier file on a
    // disk that keeps no modes, and would differ if the mode the disk gives
    // that file let this process write it, or did not.
    bool depends_on_modes() const { return depends_on_modes_; }

    const OutputRules& rules() const { return rules_; }

    // What the last decision met, and whether the system showed it rather
    // than the listing's own earlier file.
    const FileStatus& found() const { return decided_found_; }
    bool found_by_the_system() const { return !decided_from_written_; }

    // The name was created or replaced as the last decision for it said.
    void wrote(const SystemName& name);

    // The name, whose decision was to replace, was left as it was.
    void left_unchanged();

  private:
    FileStatus found_at(const SystemName& key, const SystemName& name) const;
    std::optional<SystemName> free_short_name(const SystemName& name) const;

    OutputRules rules_;
    Look look_;
    std::map<SystemName, FileStatus> written_; // by key
    std::set<SystemName> short_names_;         // of the listing's own files, as keys
    // The last decision, for wrote.
    SystemName decided_key_;
    FileStatus decided_found_{FileType::nothing};
    OutputDecision decided_{OutputAction::refuse};
    std::optional<SystemName> decided_short_name_;
    bool depends_on_modes_ = false;
    bool decided_from_written_ = false;
};

} // namespace zema
