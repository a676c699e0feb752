// libFuzzer target: arbitrary bytes as a ZEMA_F archive, read by the run's own
// reading code (extractor/archive_reader) from a stream over the bytes
// (fmemopen): the header, the directory, and every selected entry's data,
// moving through the stream, reading past gaps and tracking its position,
// once direct and once buffered for each of a few buffer sizes. Every byte
// the reader yields for an entry must equal the input's bytes at that entry's
// position. Each record's plan (selection, bounds and the plain-name check) is
// checked under both platforms' name rules: whatever a plan says may be read
// must lie inside the bytes, and whatever it says may be written must be a
// selected, plain name. Nothing is ever written to a file.

#include "archive/format.h"
#include "extractor/archive_reader.h"
#include "extractor/entry_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A stream over the bytes on which nothing has been done yet. The bytes are
// copied, as fmemopen takes a writable buffer.
StreamHandle stream_over(std::vector<std::uint8_t>& bytes)
{
    return StreamHandle(bytes.empty() ? nullptr : fmemopen(bytes.data(), bytes.size(), "rb"));
}

// Reads, as the run does, the data of every selected entry whose data lies in
// the archive, in directory order. The run stops at the first entry that
// ends it, so what it reads is a part of this from the start.
void check_data(ArchiveStream& archive, const ArchiveDirectory& directory,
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
        require(read_extent(archive, plan.data, data.get()));
        const auto expected = input.subspan(plan.data.offset, plan.data.length);
        require(std::equal(expected.begin(), expected.end(), data.get()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::span<const std::uint8_t> input(bytes, size);
    std::vector<std::uint8_t> copy(input.begin(), input.end());
    StreamHandle file = stream_over(copy);
    if (!file) {
        return 0; // an empty input: fmemopen refuses a size of 0
    }
    ArchiveStream archive = start_reading(std::move(file), size);
    ArchiveDirectory directory;
    const DirectoryRead read = read_directory(archive, directory);
    if (read == DirectoryRead::out_of_memory) {
        return 0;
    }
    const bool held = holds_header(size) && holds_directory(decode_header(input.first<4>()), size);
    require((read == DirectoryRead::done) == held);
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

    // The run's own choice: a stream over memory has no file to reopen, so
    // the reading stays direct.
    prepare_data_reading(archive, directory);
    require(archive.buffer_size == 0);
    check_data(archive, directory, input);

    // 16: below 128, where the C library reads a request of a buffer or more
    // straight into the caller's memory; 200: not a power of two, which the C
    // library's seek aligns to; 4096: most inputs fit.
    for (const std::size_t buffer_size : {16, 200, 4096}) {
        static_cast<void>(choose_data_reading(directory, size, buffer_size));
        std::vector<char> buffer(buffer_size); // outlives the stream that uses it
        StreamHandle fresh = stream_over(copy);
        require(fresh != nullptr);
        continue_buffered(archive, std::move(fresh), buffer);
        check_data(archive, directory, input);
        archive.file.reset();
    }
    return 0;
}
