// libFuzzer target: arbitrary bytes as a ZEMA_F archive, read by the run's own
// reading code (extractor/archive_reader) from a file in memory that holds
// them (memfd_create): the header, the directory, and every selected entry's
// data at its position. Every byte the reader yields for an entry must equal
// the input's bytes at that entry's position. Each record's plan (selection, bounds and the
// plain-name check) is checked under both platforms' name rules: whatever a plan says may be read
// must lie inside the bytes, and whatever it says may be written must be a
// selected, plain name. Nothing is ever written to a file.

#include "archive/format.h"
#include "extractor/archive_reader.h"
#include "extractor/entry_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zema;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check_plan(std::span<const std::uint8_t> archive, const ArchiveHeader& header,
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
    require(lies_within(plan.data, archive.size()));
    if (plan.action == EntryAction::extract) {
        require(is_plain_file_name(name, rules));
        require(name.find_first_of("/:") == std::string_view::npos);
    }
}

// A file in memory that holds the bytes, open for reading at any position.
InputFile file_holding(std::span<const std::uint8_t> bytes)
{
    const int descriptor = memfd_create("ZEMA_F", MFD_CLOEXEC);
    require(descriptor >= 0);
    require(bytes.empty() ||
            write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    return InputFile(descriptor, bytes.size());
}

// Reads, as the run does, the data of every selected entry whose data lies in
// the archive, in directory order. The run stops at the first entry that
// ends it, so what it reads is a part of this from the start.
void check_data(const InputFile& archive, const ArchiveDirectory& directory,
                std::span<const std::uint8_t> input)
{
    const std::span<const std::uint8_t> records = directory.records();
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        const EntryPlan plan = plan_entry(directory.header, entry, archive.size);
        if (plan.action != EntryAction::extract && plan.action != EntryAction::refuse_name) {
            continue;
        }
        HeapBytes data;
        require(allocate(entry.data_size, data));
        require(read_extent(archive, plan.data, data.get()) == ArchiveRead::done);
        const auto expected = input.subspan(plan.data.offset, plan.data.length);
        require(std::equal(expected.begin(), expected.end(), data.get()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::span<const std::uint8_t> input(bytes, size);
    const InputFile archive = file_holding(input);
    ArchiveDirectory directory;
    const ArchiveRead read = read_directory(archive, directory);
    if (read == ArchiveRead::out_of_memory) {
        return 0;
    }
    require(read != ArchiveRead::unreadable);
    const bool held = holds_header(size) && holds_directory(decode_header(input.first<4>()), size);
    require((read == ArchiveRead::done) == held);
    if (!held) {
        return 0;
    }

    const FileExtent extent = directory_extent(directory.header);
    const auto stored = input.subspan(extent.offset, extent.length);
    std::vector<std::uint8_t> restored(stored.begin(), stored.end());
    unscramble_directory(restored, directory.header.rotate_count, directory.header.xor_start);
    const std::span<const std::uint8_t> records = directory.records();
    require(std::equal(records.begin(), records.end(), restored.begin(), restored.end()));
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        check_plan(input, directory.header, entry, FileNameRules::posix);
        check_plan(input, directory.header, entry, FileNameRules::windows);
    }

    check_data(archive, directory, input);
    return 0;
}
