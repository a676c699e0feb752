#include "extractor/archive_reader.h"

#include "extractor/entry_plan.h"
#include "extractor/file_io.h"

#include <algorithm>
#include <utility>

namespace zema {

namespace {

// The buffered stream's buffer, given to setvbuf: the C library would
// otherwise pick a small one after an extra fstat, whatever size were asked.
// Only the part the data passes through is ever touched.
constexpr std::size_t archive_buffer_size = 256 * 1024;
char archive_buffer[archive_buffer_size];

// A gap of at most a stream buffer ahead of a buffered stream, such as the
// data of an entry that is not extracted, is read past rather than sought
// over: the C library's seek asks the system for the file position even when
// the target is already in the stream buffer, and outside it refills the
// whole buffer, while reading past costs at most the reads that passing
// through those bytes costs anyway.
constexpr std::size_t skip_buffer_size = 16 * 1024;
std::uint8_t skip_buffer[skip_buffer_size];

bool read_past(ArchiveStream& archive, std::uint64_t gap)
{
    while (gap > 0) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(gap, skip_buffer_size));
        if (std::fread(skip_buffer, 1, part, archive.file.get()) != part) {
            return false;
        }
        gap -= part;
    }
    return true;
}

bool move_to(ArchiveStream& archive, std::uint64_t position)
{
    const bool short_gap_ahead = archive.position != unknown_position &&
                                 position > archive.position &&
                                 position - archive.position <= archive.buffer_size;
    if (short_gap_ahead ? !read_past(archive, position - archive.position)
                        : !seek_to(archive.file.get(), position)) {
        archive.position = unknown_position;
        return false;
    }
    archive.position = position;
    return true;
}

// System calls a new buffered stream costs: a duplicate of the file, the C
// library's check of its mode, and closing the old stream.
constexpr std::uint64_t switch_calls = 3;

} // namespace

ArchiveStream start_reading(StreamHandle file, std::uint64_t size)
{
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return {std::move(file), size, 0, 0};
}

DirectoryRead read_directory(ArchiveStream& archive, ArchiveDirectory& directory)
{
    std::uint8_t header_bytes[header_size];
    if (!holds_header(archive.size) || !read_extent(archive, {0, header_size}, header_bytes)) {
        return DirectoryRead::damaged;
    }
    directory.header = decode_header(header_bytes);

    const FileExtent extent = directory_extent(directory.header);
    if (!allocate(extent.length, directory.bytes)) {
        return DirectoryRead::out_of_memory;
    }
    directory.size = extent.length;
    if (!holds_directory(directory.header, archive.size) ||
        !read_extent(archive, extent, directory.bytes.get())) {
        return DirectoryRead::damaged;
    }
    unscramble_directory({directory.bytes.get(), directory.size}, directory.header.rotate_count,
                         directory.header.xor_start);
    return DirectoryRead::done;
}

DataReading choose_data_reading(const ArchiveDirectory& directory, std::uint64_t archive_size,
                                std::size_t buffer_size)
{
    // Direct: a seek unless the stream stands at the data, then one read.
    // Buffered: a read per buffer of bytes passed through, gaps of up to a
    // buffer ahead included; any other move is a seek and a refill. The new
    // stream's position is unknown, so its first move is a seek.
    if (buffer_size == 0) {
        return DataReading::direct;
    }
    const FileExtent directory_bytes = directory_extent(directory.header);
    std::uint64_t direct_calls = 0;
    std::uint64_t direct_position = directory_bytes.offset + directory_bytes.length;
    std::uint64_t buffered_moves = 0;
    std::uint64_t passed_through = 0;
    std::uint64_t buffered_position = unknown_position;

    const std::span<const std::uint8_t> records = directory.records();
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        const EntryPlan plan = plan_entry(directory.header, entry, archive_size);
        if (plan.action == EntryAction::skip) {
            continue;
        }
        if (plan.action == EntryAction::report_damage) {
            break;
        }
        const FileExtent data = plan.data;
        if (data.length > 0) {
            direct_calls += (data.offset != direct_position ? 1 : 0) + 1;
            direct_position = data.offset + data.length;

            const bool short_gap_ahead = buffered_position != unknown_position &&
                                         data.offset >= buffered_position &&
                                         data.offset - buffered_position <= buffer_size;
            if (short_gap_ahead) {
                passed_through += data.offset - buffered_position;
            } else {
                ++buffered_moves;
            }
            passed_through += data.length;
            buffered_position = data.offset + data.length;
        }
        if (plan.action == EntryAction::refuse_name) {
            break;
        }
    }
    const std::uint64_t buffered_calls =
        switch_calls + 2 * buffered_moves + passed_through / buffer_size;
    return buffered_calls < direct_calls ? DataReading::buffered : DataReading::direct;
}

void continue_buffered(ArchiveStream& archive, StreamHandle fresh, std::span<char> buffer)
{
    std::setvbuf(fresh.get(), buffer.data(), _IOFBF, buffer.size());
    archive.file = std::move(fresh);
    archive.position = unknown_position;
    archive.buffer_size = buffer.size();
}

void prepare_data_reading(ArchiveStream& archive, const ArchiveDirectory& directory)
{
    if (choose_data_reading(directory, archive.size, archive_buffer_size) !=
        DataReading::buffered) {
        return;
    }
    // Without a new stream the data is read direct: the same bytes, in more
    // system calls.
    if (StreamHandle fresh(reopen_stream(archive.file.get())); fresh) {
        continue_buffered(archive, std::move(fresh), archive_buffer);
    }
}

bool read_extent(ArchiveStream& archive, FileExtent extent, std::uint8_t* into)
{
    if (extent.length == 0) {
        return true;
    }
    if (archive.position != extent.offset && !move_to(archive, extent.offset)) {
        return false;
    }
    const std::size_t read = std::fread(into, 1, extent.length, archive.file.get());
    archive.position = read == extent.length ? archive.position + read : unknown_position;
    return read == extent.length;
}

} // namespace zema
