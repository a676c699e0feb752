#include "entry_plan.h"

#include "entry_name.h"
#include "selection.h"

#include <optional>
#include <utility>

namespace zema {

EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules)
{
    EntryPlan plan;
    const std::string_view name = entry_name(entry);
    if (!is_selected(name)) {
        return plan;
    }
    DecodedName decoded = decode_name(name);
    plan.shown = std::move(decoded.shown);
    const std::optional<FileExtent> data = locate_data(header, entry, archive_size);
    if (!data) {
        plan.action = EntryAction::report_damage;
        return plan;
    }
    plan.data = *data;
    const std::optional<NameRefusal> refusal =
        decoded.refusal ? decoded.refusal : judge_file_name(decoded.characters, rules);
    if (refusal) {
        plan.action = EntryAction::refuse_name;
        plan.refusal = *refusal;
        return plan;
    }
    plan.action = EntryAction::extract;
    plan.file = system_name(decoded.characters);
    return plan;
}

} // namespace zema
