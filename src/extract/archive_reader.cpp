#include "archive_reader.h"

#include <cstdlib>

namespace zema {

Detail past_the_end(std::string_view what, std::uint64_t end, std::uint64_t file_size)
{
    return Detail()
        .add(what)
        .add(" ends at byte ")
        .add(end)
        .add(", past the end of the file (")
        .add(file_size)
        .add(file_size == 1 ? " byte)" : " bytes)");
}

Result ArchiveReader::read(FileExtent extent, std::span<std::uint8_t> into) const
{
    if (into.size() != extent.length) {
        std::abort();
    }
    // An empty extent succeeds without touching the file.
    if (into.empty()) {
        return Outcome::done;
    }
    const std::error_code error = file_.read_at(extent.offset, into);
    if (!error) {
        return Outcome::done;
    }
    return {error == FileError::ended_early ? Outcome::archive_damaged
                                            : Outcome::archive_unreadable,
            Step::read, error};
}

Result ArchiveReader::read_directory(ArchiveDirectory& directory) const
{
    if (!file_.is_open()) {
        return {Outcome::archive_missing, Step::open, file_.error()};
    }
    if (!holds_header(file_.size())) {
        return {Outcome::archive_damaged,
                Step::read,
                {},
                past_the_end("its header", header_size, file_.size())};
    }
    std::uint8_t header_bytes[header_size];
    if (Result read_header = read({0, header_size}, header_bytes);
        read_header.outcome != Outcome::done) {
        return read_header;
    }
    directory.header = decode_header(header_bytes);

    const FileExtent extent = directory_extent(directory.header);
    // Checked before the allocation, so that a header claiming a huge directory is reported as
    // damage and not as a lack of memory.
    if (!holds_directory(directory.header, file_.size())) {
        return {Outcome::archive_damaged,
                Step::read,
                {},
                past_the_end("its directory", extent.offset + extent.length, file_.size())};
    }
    if (!directory.records.allocate(static_cast<std::size_t>(extent.length))) {
        return {Outcome::no_memory_for_directory, Step::read,
                std::make_error_code(std::errc::not_enough_memory)};
    }
    if (Result read_records = read(extent, directory.records.span());
        read_records.outcome != Outcome::done) {
        return read_records;
    }
    // Runs once, after the whole directory has been read. After any earlier return the records are
    // absent or still scrambled, so entries() must not be used then.
    unscramble_directory(directory.records.span(), directory.header.rotate_count,
                         directory.header.xor_start);
    return Outcome::done;
}

} // namespace zema
