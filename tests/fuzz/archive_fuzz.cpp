// libFuzzer target: arbitrary bytes as a ZEMA_F archive, read by the run's own
// reader (ArchiveReader) from a file in memory that holds them
// (memfd_create): the header, the directory, and every selected entry's
// data at its position. Every byte the reader yields for an entry must equal
// the input's bytes at that entry's position. Each record's plan (selection,
// bounds, and the name decoded from code page 932 and judged), made once for
// each platform's name rules, is checked: whatever a plan says may be read
// must lie inside the bytes and is read as the run reads it, its line shows
// no control character, and whatever it says may be written is a selected
// name whose characters, the ones its line shows, name a file in the current
// folder. Nothing is ever written to a file.

#include "archive_reader.h"
#include "entry_plan.h"
#include "file_name.h"
#include "format.h"
#include "selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using namespace zema;

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The characters of UTF-8 that this build made.
std::u32string characters_of(std::string_view utf8)
{
    std::u32string characters;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        require(at + size <= utf8.size());
        char32_t c = size == 1 ? lead : lead & (0x7F >> size);
        for (std::size_t i = 1; i < size; ++i) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
        }
        characters += c;
        at += size;
    }
    return characters;
}

// A line shows no control character; C1 is two bytes in UTF-8.
void check_shown(const std::string& shown)
{
    require(std::none_of(shown.begin(), shown.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
    for (const char32_t c : characters_of(shown)) {
        require(!is_control_character(c));
    }
}

// The name the system is given is the one the line shows, and names a file
// in the current folder under the rules' platform.
void check_file(const ExtractEntry& extract, FileNameRules rules)
{
    require(extract.file == extract.shown);
    const std::u32string characters = characters_of(extract.file);
    require(!characters.empty());
    require(characters.find_first_of(U"/\\:") == std::u32string::npos);
    if (rules == FileNameRules::windows) {
        require(characters.find_first_of(U"<>\"|?*") == std::u32string::npos);
        require(characters.back() != U'.' && characters.back() != U' ');
        require(!is_reserved_device_name(characters));
    }
}

// What may be read lies inside the archive, after the directory.
void check_data(std::span<const std::uint8_t> archive, const ArchiveHeader& header,
                const DirectoryEntry& entry, FileExtent data)
{
    require(data.length == entry.data_size);
    require(data.offset >= header_size + record_size * header.entry_count);
    require(lies_within(data, archive.size()));
}

void check_plan(std::span<const std::uint8_t> archive, const ArchiveHeader& header,
                const DirectoryEntry& entry, const EntryPlan& plan, FileNameRules rules)
{
    const std::string_view name = entry_name(entry);
    require(name.size() <= record_name_size);
    require(std::holds_alternative<SkipEntry>(plan) == !is_selected(name));
    if (const auto* damaged = std::get_if<DamagedEntry>(&plan)) {
        check_shown(damaged->shown);
    } else if (const auto* refused = std::get_if<RefusedEntry>(&plan)) {
        check_shown(refused->shown);
        check_data(archive, header, entry, refused->data);
    } else if (const auto* extract = std::get_if<ExtractEntry>(&plan)) {
        check_shown(extract->shown);
        check_data(archive, header, entry, extract->data);
        check_file(*extract, rules);
    }
}

// The archive through a file in memory that holds the bytes, opened by name
// as the run opens ZEMA_F.
struct ArchiveInMemory {
    int descriptor;
    ArchiveReader reader;

    explicit ArchiveInMemory(std::span<const std::uint8_t> bytes)
        : descriptor(memfd_holding(bytes)),
          reader(("/proc/self/fd/" + std::to_string(descriptor)).c_str())
    {
    }
    ~ArchiveInMemory() { close(descriptor); }

    static int memfd_holding(std::span<const std::uint8_t> bytes)
    {
        const int descriptor = memfd_create("ZEMA_F", MFD_CLOEXEC);
        require(descriptor >= 0);
        require(bytes.empty() || write(descriptor, bytes.data(), bytes.size()) ==
                                     static_cast<ssize_t>(bytes.size()));
        return descriptor;
    }
};

// Reads, as the run does, the data of a selected entry whose data lies in
// the archive. The run stops at the first entry that ends it, so what it
// reads is a part of what this reads over the directory.
void check_read(const ArchiveReader& archive, const EntryPlan& plan,
                std::span<const std::uint8_t> input)
{
    const FileExtent* data = nullptr;
    if (const auto* extract = std::get_if<ExtractEntry>(&plan)) {
        data = &extract->data;
    } else if (const auto* refused = std::get_if<RefusedEntry>(&plan)) {
        data = &refused->data;
    }
    if (data == nullptr) {
        return;
    }
    HeapBytes bytes;
    require(bytes.allocate(data->length));
    require(archive.read(*data, bytes.span()).outcome == Outcome::done);
    const auto expected = input.subspan(data->offset, data->length);
    require(std::equal(expected.begin(), expected.end(), bytes.span().begin(), bytes.span().end()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::span<const std::uint8_t> input(bytes, size);
    const ArchiveInMemory archive(input);
    ArchiveDirectory directory;
    const Outcome read = archive.reader.read_directory(directory).outcome;
    if (read == Outcome::no_memory_for_directory) {
        return 0;
    }
    require(read == Outcome::done || read == Outcome::archive_damaged);
    const bool held = holds_header(size) && holds_directory(decode_header(input.first<4>()), size);
    require((read == Outcome::done) == held);
    if (!held) {
        return 0;
    }

    const FileExtent extent = directory_extent(directory.header);
    const auto stored = input.subspan(extent.offset, extent.length);
    std::vector<std::uint8_t> restored(stored.begin(), stored.end());
    unscramble_directory(restored, directory.header.rotate_count, directory.header.xor_start);
    const std::span<const std::uint8_t> records = directory.records.span();
    require(std::equal(records.begin(), records.end(), restored.begin(), restored.end()));
    for (const DirectoryEntry& entry : directory.entries()) {
        for (const FileNameRules rules : {FileNameRules::posix, FileNameRules::windows}) {
            const EntryPlan plan = plan_entry(directory.header, entry, size, rules);
            check_plan(input, directory.header, entry, plan, rules);
            if (rules == native_file_name_rules) {
                check_read(archive.reader, plan, input);
            }
        }
    }
    return 0;
}
