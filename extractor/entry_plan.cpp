/*
 * Checks selection, data extent and file name in that order; the first to fail decides, so an
 * unselected entry with damaged data is skipped, not reported.
 */
#include "extractor/entry_plan.h"

#include <optional>

namespace zema {

EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules, CodePage code_page)
{
    const std::string_view name = entry_name(entry);
    if (!is_selected(name)) {
        return {EntryAction::skip, {}};
    }
    const std::optional<FileExtent> data = locate_data(header, entry, archive_size);
    if (!data) {
        return {EntryAction::report_damage, {}};
    }
    if (!is_plain_file_name(name, rules, code_page)) {
        // Keeps the extent because choose_data_reading still counts this entry's read before it
        // stops.
        return {EntryAction::refuse_name, *data};
    }
    return {EntryAction::extract, *data};
}

} // namespace zema
