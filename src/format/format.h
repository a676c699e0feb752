#pragma once

// The archive format. A file holds, back to back and without padding:
//
//   offset 0   the 4-byte header, stored plain;
//   offset 4   the directory: entry_count records of 20 bytes, stored
//              scrambled as one byte run;
//   after it   the entries' data, each where its record's data_offset says,
//              counted from the end of the directory.
//
// All integers are unsigned and little-endian. There is no magic number,
// version or checksum. These functions only look at bytes they are given;
// reading the file is the caller's business.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zema {

inline constexpr std::size_t header_size = 4;
inline constexpr std::size_t header_entry_count_offset = 0;  // u16
inline constexpr std::size_t header_rotate_count_offset = 2; // u8
inline constexpr std::size_t header_xor_start_offset = 3;    // u8
static_assert(header_xor_start_offset + 1 == header_size);

inline constexpr std::size_t record_size = 20;
inline constexpr std::size_t record_name_offset = 0;
inline constexpr std::size_t record_name_size = 14;          // ended by a NUL, or 14 bytes long
inline constexpr std::size_t record_data_offset_offset = 14; // u32
inline constexpr std::size_t record_data_size_offset = 18;   // u16
static_assert(record_name_offset + record_name_size == record_data_offset_offset);
static_assert(record_data_offset_offset + 4 == record_data_size_offset);
static_assert(record_data_size_offset + 2 == record_size);

struct ArchiveHeader {
    std::uint16_t entry_count;
    std::uint8_t rotate_count;
    std::uint8_t xor_start;
};

struct DirectoryEntry {
    // The name's raw bytes, always NUL-terminated here. A name field with no
    // NUL in its 14 bytes gives a 14-byte name.
    std::array<char, record_name_size + 1> name;
    std::uint32_t data_offset; // from the end of the directory
    std::uint16_t data_size;
};

// A run of bytes in the archive file.
struct FileExtent {
    std::uint64_t offset;
    std::uint64_t length;
};

// bytes: the first header_size bytes of the file.
ArchiveHeader decode_header(std::span<const std::uint8_t, header_size> bytes);

// Restores the whole directory in place. Each byte is rotated right by
// rotate_count within its 8 bits, then XORed with a value that starts at
// xor_start and grows by one (mod 256) from byte to byte, across records.
void unscramble_directory(std::span<std::uint8_t> directory, std::uint8_t rotate_count,
                          std::uint8_t xor_start);

// bytes: one restored record.
DirectoryEntry decode_entry(std::span<const std::uint8_t, record_size> bytes);

// The entry's data position in the file as the format defines it: a 32-bit
// sum that wraps.
std::uint32_t data_position(const ArchiveHeader& header, const DirectoryEntry& entry);

// The directory: the 20 * entry_count bytes right after the header.
FileExtent directory_extent(const ArchiveHeader& header);

// The bounds checks of a reader. An archive that fails one is damaged:
// cut off, or pointing at data it does not hold.
constexpr bool lies_within(FileExtent extent, std::uint64_t file_size)
{
    return extent.offset <= file_size && extent.length <= file_size - extent.offset;
}

constexpr bool holds_header(std::uint64_t file_size)
{
    return lies_within({0, header_size}, file_size);
}

bool holds_directory(const ArchiveHeader& header, std::uint64_t file_size);

// The entry's data, when it lies wholly inside the file. A data_offset that
// makes the 32-bit position wrap has no meaning: the position would point
// back into the header or the directory.
std::optional<FileExtent> locate_data(const ArchiveHeader& header, const DirectoryEntry& entry,
                                      std::uint64_t file_size);

// The records of a restored directory, decoded one at a time in directory
// order: for (const DirectoryEntry& entry : DirectoryEntries{directory}).
// The directory holds a whole number of records.
struct DirectoryEntries {
    struct Iterator {
        std::span<const std::uint8_t> rest;

        DirectoryEntry operator*() const { return decode_entry(rest.first<record_size>()); }
        Iterator& operator++()
        {
            rest = rest.subspan(record_size);
            return *this;
        }
        bool operator==(const Iterator& other) const { return rest.size() == other.rest.size(); }
    };

    std::span<const std::uint8_t> directory;

    Iterator begin() const { return {directory}; }
    Iterator end() const { return {directory.last(0)}; }
};

inline std::string_view entry_name(const DirectoryEntry& entry)
{
    return std::string_view(entry.name.data());
}

} // namespace zema
