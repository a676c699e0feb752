#include "extractor/archive_reader.h"

#include "extractor/file_io.h"

namespace zema {

namespace {

// The archive's stream buffer, sized here: the C library would otherwise pick
// a small one after an extra fstat, whatever size setvbuf were given.
constexpr std::size_t archive_buffer_size = 256 * 1024;
char archive_buffer[archive_buffer_size];

// A short gap ahead of the stream, such as the data of an entry that is not
// extracted, is read past rather than sought over: the C library's seek asks
// the system for the file position even when the target is already in the
// stream buffer, and that call costs more than copying a few KiB.
constexpr std::size_t skip_buffer_size = 16 * 1024;
std::uint8_t skip_buffer[skip_buffer_size];

bool move_to(ArchiveStream& archive, std::uint64_t position)
{
    if (position > archive.position && position - archive.position <= skip_buffer_size) {
        const std::size_t gap = position - archive.position;
        if (std::fread(skip_buffer, 1, gap, archive.file.get()) != gap) {
            return false;
        }
    } else if (!seek_to(archive.file.get(), position)) {
        return false;
    }
    archive.position = position;
    return true;
}

} // namespace

ArchiveStream start_reading(StreamHandle file, std::uint64_t size)
{
    std::setvbuf(file.get(), archive_buffer, _IOFBF, archive_buffer_size);
    return {std::move(file), size, 0};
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

bool read_extent(ArchiveStream& archive, FileExtent extent, std::uint8_t* into)
{
    if (extent.length == 0) {
        return true;
    }
    if (archive.position != extent.offset && !move_to(archive, extent.offset)) {
        return false;
    }
    const std::size_t read = std::fread(into, 1, extent.length, archive.file.get());
    archive.position += read;
    return read == extent.length;
}

} // namespace zema
