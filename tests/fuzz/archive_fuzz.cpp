// libFuzzer target: arbitrary bytes as a ZEMA_F archive, read by the run's own
// reading code (extractor/archive_reader) from a file in memory that holds
// them (memfd_create): the header, the directory, and every selected entry's
// data at its position. Every byte the reader yields for an entry must equal
// the input's bytes at that entry's position. Each record's plan (selection,
// bounds, and the name decoded from code page 932 and judged), made once for
// each platform's name rules, is checked: whatever a plan says may be read
// must lie inside the bytes and is read as the run reads it, its line shows
// no control character, and whatever it says may be written is a selected
// name whose characters, the ones its line shows, name a file in the current
// folder. Nothing is ever written to a file.

#include "format.h"
#include "archive_reader.h"
#include "entry_name.h"
#include "entry_plan.h"
#include "selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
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

// The characters the system is given must be the ones the line shows, and
// must name a file in the current folder under the rules' platform.
void check_name(std::string_view name, const EntryPlan& plan, FileNameRules rules)
{
    const DecodedName decoded = decode_name(name, OutputEncoding::utf8);
    require(plan.shown == decoded.shown);
    require(std::none_of(plan.shown.begin(), plan.shown.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; // C1 is two bytes in UTF-8
    }));
    if (plan.action != EntryAction::extract) {
        return;
    }
    require(!decoded.refusal && !decoded.characters.empty());
    require(plan.file == system_name(decoded.characters));
    std::string shown_utf8;
    append_utf8(decoded.characters, shown_utf8);
    require(plan.shown == shown_utf8);
    require(std::none_of(decoded.characters.begin(), decoded.characters.end(), [](char32_t c) {
        return c == '/' || c == '\\' || c == ':' || is_control_character(c);
    }));
    if (rules == FileNameRules::windows) {
        require(decoded.characters.find_first_of(U"<>\"|?*") == std::u32string::npos);
        require(decoded.characters.back() != U'.' && decoded.characters.back() != U' ');
        require(!is_reserved_device_name(decoded.characters));
    }
}

void check_plan(std::span<const std::uint8_t> archive, const ArchiveHeader& header,
                const DirectoryEntry& entry, const EntryPlan& plan, FileNameRules rules)
{
    const std::string_view name = entry_name(entry);
    require(name.size() <= record_name_size);
    require((plan.action == EntryAction::skip) == !is_selected(name));
    if (plan.action == EntryAction::skip) {
        return;
    }
    check_name(name, plan, rules);
    if (plan.action == EntryAction::report_damage) {
        return;
    }
    require(plan.data.length == entry.data_size);
    require(plan.data.offset >= header_size + record_size * header.entry_count);
    require(lies_within(plan.data, archive.size()));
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

// Reads, as the run does, the data of a selected entry whose data lies in
// the archive. The run stops at the first entry that ends it, so what it
// reads is a part of what this reads over the directory.
void check_data(const InputFile& archive, const EntryPlan& plan, const DirectoryEntry& entry,
                std::span<const std::uint8_t> input)
{
    if (plan.action != EntryAction::extract && plan.action != EntryAction::refuse_name) {
        return;
    }
    HeapBytes data;
    require(allocate(entry.data_size, data));
    require(read_extent(archive, plan.data, data.get()) == ArchiveRead::done);
    const auto expected = input.subspan(plan.data.offset, plan.data.length);
    require(std::equal(expected.begin(), expected.end(), data.get()));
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
        for (const FileNameRules rules : {FileNameRules::posix, FileNameRules::windows}) {
            const EntryPlan plan = plan_entry(directory.header, entry, size, rules);
            check_plan(input, directory.header, entry, plan, rules);
            if (rules == native_file_name_rules) {
                check_data(archive, plan, entry, input);
            }
        }
    }
    return 0;
}
