/*
 * Puts one directory record through a fixed series of tests, where the first that fails settles
 * the plan: selection, then the data's place, then the name.
 */
#include "entry_plan.h"

#include "entry_name.h"
#include "selection.h"

#include <optional>
#include <utility>

namespace zema {

EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules)
{
    const std::string_view name = entry_name(entry);
    if (!is_selected(name)) {
        return SkipEntry{};
    }
    DecodedName decoded = decode_name(name);
    const std::optional<FileExtent> data = locate_data(header, entry, archive_size);
    if (!data) {
        return DamagedEntry{std::move(decoded.shown)};
    }
    // A decoding refusal wins, because characters lacks the bytes that did not decode and the
    // rules would judge a shorter name.
    const std::optional<NameRefusal> refusal =
        decoded.refusal ? decoded.refusal : judge_file_name(decoded.characters, rules);
    if (refusal) {
        return RefusedEntry{*data, std::move(decoded.shown), *refusal};
    }
    // Only shown is moved from, so characters is still whole here.
    return ExtractEntry{*data, std::move(decoded.shown), system_name(decoded.characters),
                        rules == FileNameRules::windows
                            ? std::nullopt
                            : judge_file_name(decoded.characters, FileNameRules::windows)};
}

} // namespace zema
