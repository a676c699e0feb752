#include "format.h"

#include "little_endian.h"

namespace zema {

ArchiveHeader decode_header(std::span<const std::uint8_t, header_size> bytes)
{
    return ArchiveHeader{
        .entry_count = static_cast<std::uint16_t>(
            load_little_endian(bytes.subspan<header_entry_count_offset, 2>())),
        .rotate_count = bytes[header_rotate_count_offset],
        .xor_start = bytes[header_xor_start_offset],
    };
}

namespace {

// A shift of an 8-bit value whose count is taken modulo 32, as a 32-bit
// shifter does; a count of 8 or more leaves nothing. Counts above 8 have no
// meaning in the format, but archives that hold them restore this way.
constexpr unsigned shift_right(unsigned byte, unsigned count)
{
    count %= 32;
    return count < 8 ? byte >> count : 0;
}

constexpr unsigned shift_left(unsigned byte, unsigned count)
{
    count %= 32;
    return count < 8 ? (byte << count) & 0xFFu : 0;
}

} // namespace

void unscramble_directory(std::span<std::uint8_t> directory, std::uint8_t rotate_count,
                          std::uint8_t xor_start)
{
    const unsigned right = rotate_count;
    const unsigned left = 8u - rotate_count; // unsigned wrap keeps (8 - r) mod 32
    std::uint8_t key = xor_start;
    for (std::uint8_t& byte : directory) {
        const unsigned rotated = shift_right(byte, right) | shift_left(byte, left);
        byte = static_cast<std::uint8_t>(rotated ^ key);
        ++key;
    }
}

DirectoryEntry decode_entry(std::span<const std::uint8_t, record_size> bytes)
{
    DirectoryEntry entry{};
    const auto name = bytes.subspan<record_name_offset, record_name_size>();
    for (std::size_t i = 0; i < name.size() && name[i] != 0; ++i) {
        entry.name[i] = static_cast<char>(name[i]);
    }
    entry.data_offset = load_little_endian(bytes.subspan<record_data_offset_offset, 4>());
    entry.data_size =
        static_cast<std::uint16_t>(load_little_endian(bytes.subspan<record_data_size_offset, 2>()));
    return entry;
}

FileExtent directory_extent(const ArchiveHeader& header)
{
    return {header_size, std::uint64_t{record_size} * header.entry_count};
}

std::uint32_t data_position(const ArchiveHeader& header, const DirectoryEntry& entry)
{
    const FileExtent directory = directory_extent(header);
    return static_cast<std::uint32_t>(directory.offset + directory.length + entry.data_offset);
}

bool holds_directory(const ArchiveHeader& header, std::uint64_t file_size)
{
    return lies_within(directory_extent(header), file_size);
}

std::optional<FileExtent> locate_data(const ArchiveHeader& header, const DirectoryEntry& entry,
                                      std::uint64_t file_size)
{
    const FileExtent directory = directory_extent(header);
    const std::uint64_t data_start = directory.offset + directory.length;
    const std::uint32_t position = data_position(header, entry);
    // data_start is below 2^32 and data_offset at most 2^32 - 1, so a sum
    // that wraps always lands before data_start.
    if (position < data_start) {
        return std::nullopt;
    }
    const FileExtent data{position, entry.data_size};
    if (!lies_within(data, file_size)) {
        return std::nullopt;
    }
    return data;
}

} // namespace zema
