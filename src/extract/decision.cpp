#include "decision.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zema {

namespace {

bool is_member(const Credentials& runner, std::uint32_t group)
{
    return std::find(runner.groups.begin(), runner.groups.end(), group) != runner.groups.end();
}

// The system lets a process give its new file an owner and a group with
// CAP_CHOWN; without it, only its own user, and a group it is a member of
// or that the file already has.
bool may_keep_owner(const OutputRules& rules, const FileStatus& old)
{
    const Credentials& runner = rules.runner;
    return runner.may_chown ||
           (old.owner == runner.user &&
            (old.group == rules.folder.new_file_group || is_member(runner, old.group)));
}

// Where a file's identity is the same whatever spelling reaches it, the
// identity tells; elsewhere a name that may be the archive's is taken as
// its, as renaming over the archive loses it.
bool is_the_archive(const OutputRules& rules, const SystemName& name, const FileStatus& at_name)
{
    if (at_name.identity != FileIdentity{} && at_name.identity == rules.archive) {
        return true;
    }
    const DirectoryFacts& folder = rules.folder;
    const bool by_name_only = !folder.stable_identity || rules.archive == FileIdentity{};
    return by_name_only && folder.letter_case != LetterCase::sensitive &&
           !rules.archive_key.empty() &&
           (rules.archive.volume == 0 || at_name.identity.volume == rules.archive.volume) &&
           file_name_key(name, LetterCase::insensitive) == rules.archive_key;
}

} // namespace

namespace {

const RefusalText& text_of(OutputRefusal refusal)
{
    for (const RefusalText& text : output_refusals) {
        if (text.refusal == refusal) {
            return text;
        }
    }
    return output_refusals[0];
}

} // namespace

std::string_view refusal_name(OutputRefusal refusal)
{
    return text_of(refusal).name;
}

std::string_view refusal_reason(OutputRefusal refusal)
{
    return text_of(refusal).reason;
}

// What may not be written, or a folder that takes no new file, is what the
// system itself would refuse this process: it says so in its own words.
Result refusal_result(OutputRefusal refusal, std::error_code system_reason)
{
    if (refusal == OutputRefusal::read_only || refusal == OutputRefusal::not_writable) {
        return {Outcome::cannot_create, Step::replace,
                system_reason ? system_reason : permission_denied()};
    }
    return refused_by_rule(Outcome::cannot_create, refusal_name(refusal), refusal_reason(refusal),
                           Step::replace);
}

namespace {

// What one rule of decide_output weighs.
struct Weighed {
    const OutputRules& rules;
    const SystemName& name;
    const FileStatus& at_name;
};

// A rule that decides when it applies; a refusal of the existing-file
// policy's own takes its row's refusal.
struct DecisionRule {
    bool (*applies)(const Weighed&);
    OutputDecision decision;
    bool policy_refusal = false;
};

constexpr OutputDecision refused(OutputRefusal why)
{
    return {OutputAction::refuse, why};
}

bool is_free(const Weighed& w)
{
    return w.at_name.what == FileType::nothing;
}

bool is_free_where_files_are_taken(const Weighed& w)
{
    return is_free(w) && w.rules.folder.takes_new_files;
}

bool keeps_old_files(const Weighed& w)
{
    return w.rules.keep_old_files;
}

bool names_the_archive(const Weighed& w)
{
    return is_the_archive(w.rules, w.name, w.at_name);
}

bool is_left_by_the_policy(const Weighed& w)
{
    return action_for(w.at_name.what) == AtName::leave;
}

bool takes_no_new_file(const Weighed& w)
{
    return !w.rules.folder.takes_new_files;
}

bool is_append_only(const Weighed& w)
{
    return w.rules.folder.append_only || w.at_name.append_only;
}

bool is_kept_by_the_sticky_bit(const Weighed& w)
{
    const Credentials& runner = w.rules.runner;
    return w.rules.folder.sticky && w.at_name.owner != runner.user &&
           w.rules.folder.owner != runner.user && !runner.may_pass_sticky_bit;
}

bool cannot_keep_the_owner(const Weighed& w)
{
    return action_for(w.at_name.what) == AtName::replace_keeping && w.rules.runner.keeps_owner &&
           !may_keep_owner(w.rules, w.at_name);
}

// A replacement is a new file of the folder, moved over the name: the move
// removes what had the name, which an append-only file or folder forbids,
// and so does a sticky folder for another user's file, unless this process
// owns the folder or has CAP_FOWNER. Root's replacement is given the old
// file's owner and group, or none is made. The first rule that applies
// decides, in this order; when none does, the file is replaced.
constexpr DecisionRule decision_rules[] = {
    {is_free_where_files_are_taken, {OutputAction::create}},
    {is_free, refused(OutputRefusal::not_writable)},
    {keeps_old_files, {OutputAction::keep}},
    {names_the_archive, refused(OutputRefusal::archive)},
    {is_left_by_the_policy, {OutputAction::refuse}, true},
    {takes_no_new_file, refused(OutputRefusal::not_writable)},
    {is_append_only, refused(OutputRefusal::append_only)},
    {is_kept_by_the_sticky_bit, refused(OutputRefusal::sticky)},
    {cannot_keep_the_owner, refused(OutputRefusal::owner)},
};

} // namespace

OutputDecision decide_output(const OutputRules& rules, const SystemName& name,
                             const FileStatus& at_name)
{
    const Weighed weighed{rules, name, at_name};
    for (const DecisionRule& rule : decision_rules) {
        if (rule.applies(weighed)) {
            return rule.policy_refusal ? refused(refusal_for(at_name.what)) : rule.decision;
        }
    }
    return {OutputAction::replace};
}

// A replacement that keeps the old file's attributes has its mode, and,
// for root, its owner and group, and so the same access as before; for
// another user the group stays only where the user is a member of it. A new
// file is the process's own, with the mode the folder leaves it. The process
// may write its own file when the mode's owner bits let it, as the access
// list's owner entry is those bits, or with CAP_DAC_OVERRIDE.
FileStatus written_file(const OutputRules& rules, const FileStatus& before, OutputAction action)
{
    const Credentials& runner = rules.runner;
    const bool keeping =
        action == OutputAction::replace && action_for(before.what) == AtName::replace_keeping;
    const bool same_owner = keeping && runner.keeps_owner;
    FileStatus after{FileType::writable_file};
    after.mode = keeping ? before.mode & 0777 : 0666 & rules.folder.new_file_mask;
    after.owner = same_owner ? before.owner : runner.user;
    after.group = keeping && (same_owner || is_member(runner, before.group))
                      ? before.group
                      : rules.folder.new_file_group;
    if (!same_owner && !runner.may_write_any_file && (after.mode & 0200) == 0) {
        after.what = FileType::read_only;
    }
    return after;
}

// On NTFS through ntfs-3g a file's DOS name reaches it as its long name
// does: writing it would write a file that the entry's line does not name.
FileStatus look_at_name(const OutputRules& rules, const SystemName& name)
{
    FileStatus found = file_status(name);
    if (rules.folder.dos_names && found.what != FileType::nothing &&
        found.what != FileType::directory && is_dos_name_of_a_file(name)) {
        found.what = FileType::alias;
    }
    return found;
}

OutputRules rules_here(const ArchiveNames& archive, bool keep_old_files)
{
    // An archive without an identity is guarded by its name in the folder
    // that its path names; elsewhere that name is another file's.
    const bool by_name = archive.identity != FileIdentity{} || !archive.name_here.empty();
    return {current_credentials(), look_at_current_directory(archive.name_here), archive.identity,
            by_name ? file_name_key(archive.file_name, LetterCase::insensitive) : SystemName(),
            keep_old_files};
}

void learnt_spelling(OutputRules& rules, const SpellingFacts& learnt)
{
    rules.folder.letter_case = learnt.letter_case;
    rules.folder.stable_identity = learnt.stable_identity;
}

SystemName name_key(const OutputRules& rules, const SystemName& name)
{
    return file_name_key(name, rules.folder.letter_case);
}

} // namespace zema
