// libFuzzer target: arbitrary bytes as a ZEMA_F archive, through the whole
// read path of the extraction run, in memory: the header, the directory
// restore, every record, and each record's plan (selection, bounds and the
// plain-name check) under both platforms' name rules. Whatever a plan says
// may be read must lie inside the bytes, and whatever it says may be written
// must be a selected, plain name.

#include "archive/format.h"
#include "extractor/entry_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace zema;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check_entry(std::span<const std::uint8_t> archive, const ArchiveHeader& header,
                 const DirectoryEntry& entry, FileNameRules rules)
{
    const std::string_view name = entry_name(entry);
    require(name.size() <= record_name_size);
    const EntryPlan plan = plan_entry(header, entry, archive.size(), rules);
    require((plan.action == EntryAction::skip) == !is_selected(name));
    if (plan.action != EntryAction::extract && plan.action != EntryAction::refuse_name) {
        return;
    }
    require(plan.data.length == entry.data_size);
    require(plan.data.offset >= header_size + record_size * header.entry_count);
    // Touches every byte the run would read; AddressSanitizer stops at the
    // first one outside the input.
    const auto data = archive.subspan(plan.data.offset, plan.data.length);
    volatile std::uint8_t sum = 0;
    for (std::uint8_t byte : data) {
        sum = sum + byte;
    }
    if (plan.action == EntryAction::extract) {
        require(is_plain_file_name(name, rules));
        require(name.find_first_of("/:") == std::string_view::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::span<const std::uint8_t> archive(bytes, size);
    if (!holds_header(archive.size())) {
        return 0;
    }
    const ArchiveHeader header = decode_header(archive.first<header_size>());
    if (!holds_directory(header, archive.size())) {
        return 0;
    }
    const FileExtent extent = directory_extent(header);
    const auto stored = archive.subspan(extent.offset, extent.length);
    std::vector<std::uint8_t> directory(stored.begin(), stored.end());
    unscramble_directory(directory, header.rotate_count, header.xor_start);

    const std::span<const std::uint8_t> records(directory);
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        check_entry(archive, header, entry, FileNameRules::posix);
        check_entry(archive, header, entry, FileNameRules::windows);
    }
    return 0;
}
