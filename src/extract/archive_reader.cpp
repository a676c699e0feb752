#include "archive_reader.h"

namespace zema {

ArchiveRead read_extent(const InputFile& archive, FileExtent extent, std::uint8_t* into)
{
    if (extent.length == 0) {
        return ArchiveRead::done;
    }
    switch (read_at(archive, extent.offset, {into, static_cast<std::size_t>(extent.length)})) {
    case ReadResult::done:
        return ArchiveRead::done;
    case ReadResult::short_read:
        return ArchiveRead::damaged;
    case ReadResult::failed:
        return ArchiveRead::unreadable;
    }
    return ArchiveRead::unreadable;
}

ArchiveRead read_directory(const InputFile& archive, ArchiveDirectory& directory)
{
    std::uint8_t header_bytes[header_size];
    if (!holds_header(archive.size)) {
        return ArchiveRead::damaged;
    }
    if (const ArchiveRead read = read_extent(archive, {0, header_size}, header_bytes);
        read != ArchiveRead::done) {
        return read;
    }
    directory.header = decode_header(header_bytes);

    const FileExtent extent = directory_extent(directory.header);
    if (!allocate(extent.length, directory.bytes)) {
        return ArchiveRead::out_of_memory;
    }
    directory.size = extent.length;
    if (!holds_directory(directory.header, archive.size)) {
        return ArchiveRead::damaged;
    }
    if (const ArchiveRead read = read_extent(archive, extent, directory.bytes.get());
        read != ArchiveRead::done) {
        return read;
    }
    unscramble_directory({directory.bytes.get(), directory.size}, directory.header.rotate_count,
                         directory.header.xor_start);
    return ArchiveRead::done;
}

} // namespace zema
