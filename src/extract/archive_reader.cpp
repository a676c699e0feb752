#include "archive_reader.h"

#include <cstdlib>

namespace zema {

Outcome ArchiveReader::read(FileExtent extent, std::span<std::uint8_t> into) const
{
    if (into.size() != extent.length) {
        std::abort();
    }
    if (into.empty()) {
        return Outcome::done;
    }
    const std::error_code error = file_.read_at(extent.offset, into);
    if (!error) {
        return Outcome::done;
    }
    return error == FileError::ended_early ? Outcome::archive_damaged : Outcome::archive_unreadable;
}

Outcome ArchiveReader::read_directory(ArchiveDirectory& directory) const
{
    if (!file_.is_open()) {
        return Outcome::archive_missing;
    }
    if (!holds_header(file_.size())) {
        return Outcome::archive_damaged;
    }
    std::uint8_t header_bytes[header_size];
    if (const Outcome read_header = read({0, header_size}, header_bytes);
        read_header != Outcome::done) {
        return read_header;
    }
    directory.header = decode_header(header_bytes);

    if (!holds_directory(directory.header, file_.size())) {
        return Outcome::archive_damaged;
    }
    const FileExtent extent = directory_extent(directory.header);
    if (!directory.records.allocate(static_cast<std::size_t>(extent.length))) {
        return Outcome::no_memory_for_directory;
    }
    if (const Outcome read_records = read(extent, directory.records.span());
        read_records != Outcome::done) {
        return read_records;
    }
    unscramble_directory(directory.records.span(), directory.header.rotate_count,
                         directory.header.xor_start);
    return Outcome::done;
}

} // namespace zema
