#pragma once

// The one decision per entry that the run acts on and the listing shows:
// what becomes of what has the entry's name. It is judged against the
// folder as the run finds it at that entry, which is what the system says
// at the entry's name then, under its rules on who may replace what.

#include "file_io.h"
#include "outcome.h"
#include "system_types.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zema {

// Why nothing is written under an entry's name. Each has a word of its own,
// which the listing shows.
enum class OutputRefusal {
    archive,      // the name is the archive being read
    folder,       // a folder has the name
    alias,        // the name reaches a file of another name (on Windows)
    read_only,    // what has the name may not be written
    not_writable, // the folder takes no new file
    append_only,  // the file or the folder is append-only: nothing there may be replaced
    sticky,       // the folder's sticky bit keeps another user's file from being replaced
    owner,        // the new file could not be given the old one's owner and group
};

// Each refusal's word, which the listing shows, and what it means, in a
// few words, for the line on standard error.
struct RefusalText {
    OutputRefusal refusal;
    std::string_view name;
    std::string_view reason;
};

inline constexpr RefusalText output_refusals[] = {
    {OutputRefusal::archive, "archive", "the name is the archive's"},
    {OutputRefusal::folder, "folder", "a folder has the name"},
    {OutputRefusal::alias, "alias", "the name reaches a file of another name"},
    {OutputRefusal::read_only, "read-only", "what has the name may not be written"},
    {OutputRefusal::not_writable, "not-writable", "the folder takes no new file"},
    {OutputRefusal::append_only, "append-only", "what has the name, or its folder, is append-only"},
    {OutputRefusal::sticky, "sticky", "the folder's sticky bit keeps another user's file"},
    {OutputRefusal::owner, "owner",
     "the new file could not be given the old one's owner and group"},
};

// The refusal's word and meaning, from output_refusals.
std::string_view refusal_name(OutputRefusal refusal);
std::string_view refusal_reason(OutputRefusal refusal);

// cannot_create at the step replace, as something has the name: saying
// "refused (NAME): REASON", or for read_only and not_writable the system's
// own reason, which is permission denied when it gave none.
Result refusal_result(OutputRefusal refusal, std::error_code system_reason = {});

// What is done with what has an entry's name.
enum class AtName {
    create,          // created exclusively and written at once
    replace_keeping, // replaced by a complete new file that keeps its attributes
    replace_as_new,  // replaced by a complete new file, as if there were none
    leave,           // left as it is: the entry's file cannot be created
};

// What is done with each kind of thing found at an entry's name, and why
// nothing is written over what is left.
struct ExistingFilePolicy {
    FileType found;
    AtName action;
    OutputRefusal refusal = OutputRefusal::read_only; // for leave
};

inline constexpr ExistingFilePolicy existing_file_policy[] = {
    {FileType::nothing, AtName::create},
    {FileType::writable_file, AtName::replace_keeping},
    // A link is replaced, never followed: its target is never opened.
    {FileType::link_or_special, AtName::replace_as_new},
    {FileType::read_only, AtName::leave, OutputRefusal::read_only},
    {FileType::directory, AtName::leave, OutputRefusal::folder},
    {FileType::alias, AtName::leave, OutputRefusal::alias},
};

// What the policy does not name is left, as what may not be written.
inline constexpr ExistingFilePolicy unnamed_policy = {FileType::read_only, AtName::leave};

constexpr const ExistingFilePolicy& policy_for(FileType found)
{
    for (const ExistingFilePolicy& policy : existing_file_policy) {
        if (policy.found == found) {
            return policy;
        }
    }
    return unnamed_policy;
}

constexpr AtName action_for(FileType found)
{
    return policy_for(found).action;
}

// The refusal of what the existing-file policy leaves as it is.
constexpr OutputRefusal refusal_for(FileType found)
{
    return policy_for(found).refusal;
}

enum class OutputAction {
    create,  // nothing has the name: a new file
    replace, // something has the name, and a complete new file replaces it
    keep,    // something has the name, and stays as it is (--keep-old-files)
    refuse,  // nothing is written, and the run stops at the entry
};

struct OutputDecision {
    OutputAction action;
    OutputRefusal refusal = OutputRefusal::read_only; // for refuse

    friend bool operator==(const OutputDecision&, const OutputDecision&) = default;
};

// Everything the rules weigh but what has the name.
struct OutputRules {
    Credentials runner;
    DirectoryFacts folder;
    FileIdentity archive;
    // The archive's own file name, its letter case folded. Where the folder
    // may fold letter case and identities may differ by spelling (FUSE's
    // high-level drivers), a name of that key on the archive's device may be
    // the archive, whatever spelling of its folder reached it.
    SystemName archive_key;
    bool keep_old_files = false;
};

// The archive as the rules know it: its identity, its own file name, and
// that name when it lies in the current folder, else empty.
struct ArchiveNames {
    FileIdentity identity;
    SystemName file_name;
    SystemName name_here;
};

// The rules of the current folder, where the run writes its files.
OutputRules rules_here(const ArchiveNames& archive, bool keep_old_files);

// The folder's letter case and identities, once the run has learnt them.
void learnt_spelling(OutputRules& rules, const SpellingFacts& learnt);

// What two names share when they name one file in the folder of the rules.
SystemName name_key(const OutputRules& rules, const SystemName& name);

// What has the name in the folder of the rules, as file_status finds it;
// an alias where the name is another file's DOS name.
FileStatus look_at_name(const OutputRules& rules, const SystemName& name);

// The system's rules, applied to what has the name.
OutputDecision decide_output(const OutputRules& rules, const SystemName& name,
                             const FileStatus& at_name);

// What has the name once the run has created or replaced it: a regular
// file of the mode, owner and group that the creation and the replacement
// give it, which this process may write or not as those say.
FileStatus written_file(const OutputRules& rules, const FileStatus& before, OutputAction action);

} // namespace zema
