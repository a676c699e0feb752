// The archive format, against vectors worked out by hand.

#include "format.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zema {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first case tells the byte orders apart: 0x34, 0x12 must give 0x1234, where reading the high
// byte first would give 0x3412. The rotate count comes back as stored, 9 and 255 included;
// reducing it is left to unscramble_directory.
TEST(DecodeHeader, ReadsLittleEndianCountThenRotateThenXor)
{
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::uint16_t entry_count;
        std::uint8_t rotate_count;
        std::uint8_t xor_start;
    };
    const Case cases[] = {
        {.bytes = {0x34, 0x12, 0x05, 0xFA},
         .entry_count = 0x1234,
         .rotate_count = 5,
         .xor_start = 250},
        {.bytes = {0xFF, 0xFF, 0x00, 0x00},
         .entry_count = 65535,
         .rotate_count = 0,
         .xor_start = 0},
        {.bytes = {0x00, 0x00, 0x09, 0x01}, .entry_count = 0, .rotate_count = 9, .xor_start = 1},
        {.bytes = {0x01, 0x00, 0xFF, 0xFF},
         .entry_count = 1,
         .rotate_count = 255,
         .xor_start = 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_count);
        const ArchiveHeader header = decode_header(c.bytes);
        EXPECT_EQ(header.entry_count, c.entry_count);
        EXPECT_EQ(header.rotate_count, c.rotate_count);
        EXPECT_EQ(header.xor_start, c.xor_start);
    }
}

// Each byte is rotated right within its 8 bits, then XORed with a key that starts at xor_start and
// grows by one per byte. The rotate count acts modulo 32, not modulo 8: 33 acts as 1 and 255 as
// 31. A count of 8 brings the byte back unchanged, while 9 and 31 shift every bit out, so that
// only the key is left.
TEST(UnscrambleDirectory, RotatesRightThenXorsWithARunningKey)
{
    struct Case {
        const char* what;
        std::uint8_t rotate_count;
        std::uint8_t xor_start;
        Bytes stored;
        Bytes restored;
    };
    // The "r 1" case traced: 0x03 rotates to 0x81 and key 0 leaves it; 0x80 rotates to 0x40, and
    // key 1 makes it 0x41; 0x01 rotates to 0x80, and key 2 makes it 0x82. It also pins the order
    // of the steps: XOR before rotation would turn the second byte into 0xC0.
    const Case cases[] = {
        {.what = "r 0: xor only",
         .rotate_count = 0,
         .xor_start = 0x10,
         .stored = {0x41, 0x42, 0x00},
         .restored = {0x51, 0x53, 0x12}},
        {.what = "r 1",
         .rotate_count = 1,
         .xor_start = 0x00,
         .stored = {0x03, 0x80, 0x01},
         .restored = {0x81, 0x41, 0x82}},
        {.what = "r 4 swaps nibbles",
         .rotate_count = 4,
         .xor_start = 0x00,
         .stored = {0x12},
         .restored = {0x21}},
        {.what = "r 7 is a left rotation by 1",
         .rotate_count = 7,
         .xor_start = 0x00,
         .stored = {0x81, 0x40, 0x80},
         .restored = {0x03, 0x81, 0x03}},
        {.what = "r 8: xor only",
         .rotate_count = 8,
         .xor_start = 0xFF,
         .stored = {0xAB, 0xCD},
         .restored = {0x54, 0xCD}},
        {.what = "r 9 clears the byte before the xor",
         .rotate_count = 9,
         .xor_start = 0x20,
         .stored = {0xFF, 0x12},
         .restored = {0x20, 0x21}},
        {.what = "r 31 clears the byte",
         .rotate_count = 31,
         .xor_start = 0x07,
         .stored = {0xFF},
         .restored = {0x07}},
        {.what = "r 32 acts as 0",
         .rotate_count = 32,
         .xor_start = 0x00,
         .stored = {0x5A},
         .restored = {0x5A}},
        {.what = "r 33 acts as 1",
         .rotate_count = 33,
         .xor_start = 0x00,
         .stored = {0x03},
         .restored = {0x81}},
        {.what = "r 40 acts as 8",
         .rotate_count = 40,
         .xor_start = 0x00,
         .stored = {0xAB},
         .restored = {0xAB}},
        {.what = "r 255 acts as 31",
         .rotate_count = 255,
         .xor_start = 0x07,
         .stored = {0xFF},
         .restored = {0x07}},
        {.what = "empty directory",
         .rotate_count = 5,
         .xor_start = 0x33,
         .stored = {},
         .restored = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes are restored in place, so each case works on a copy. Comparing whole vectors
        // covers every byte, and for the empty directory that nothing is added.
        Bytes directory = c.stored;
        unscramble_directory(directory, c.rotate_count, c.xor_start);
        EXPECT_EQ(directory, c.restored);
    }
}

// Zero bytes XORed with the key show the key itself. From 250 it reaches 255 at index 5 and goes
// on with 0 at index 6, as an 8-bit value does.
TEST(UnscrambleDirectory, KeyWrapsAt256)
{
    Bytes directory(20, 0x00);
    unscramble_directory(directory, 0, 250);
    const Bytes expected = {250, 251, 252, 253, 254, 255, 0,  1,  2,  3,
                            4,   5,   6,   7,   8,   9,   10, 11, 12, 13};
    EXPECT_EQ(directory, expected);
}

// The 40 bytes are two records of 20. The key at index 19 is 0xF0 + 19 = 0x103, cut to 0x03, and
// index 20 follows with 0x04; a key restarted for each record would give 0xF0 there.
TEST(UnscrambleDirectory, KeyRunsOnAcrossRecords)
{
    Bytes directory(40, 0x00);
    unscramble_directory(directory, 8, 0xF0);
    EXPECT_EQ(directory[0], 0xF0);
    EXPECT_EQ(directory[19], 0x03);
    EXPECT_EQ(directory[20], 0x04);
    EXPECT_EQ(directory[39], 0x17);
}

// Joins a name field and the six bytes after it into one stored record. Nothing is padded or cut
// here, so the caller must pass exactly 14 name bytes, NULs included.
Bytes record(const std::string& name_field, Bytes tail)
{
    Bytes bytes(name_field.begin(), name_field.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A record is 14 name bytes, a 4-byte offset and a 2-byte size, both little-endian: 0x78, 0x56,
// 0x34, 0x12 reads as 0x12345678, and 0xCD, 0xAB as 0xABCD.
TEST(DecodeEntry, ReadsNameOffsetAndSize)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::string name;
        std::uint32_t data_offset;
        std::uint16_t data_size;
    };
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the literals. Without it "FIRST.M86\0XYZA" would end
    // after 9 characters, and the record would be 15 bytes long instead of 20.
    const Case cases[] = {
        {.what = "bytes after the NUL are ignored",
         .bytes = record("FIRST.M86\0XYZA"s, {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}),
         .name = "FIRST.M86",
         .data_offset = 0x12345678,
         .data_size = 0xABCD},
        {.what = "13 bytes and a NUL",
         .bytes = record("ABCDEFGHI.M86\0"s, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
         .name = "ABCDEFGHI.M86",
         .data_offset = 0,
         .data_size = 0},
        {.what = "14 bytes without a NUL stop at the field",
         .bytes = record("ABCDEFGHIJ.M86"s, {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}),
         .name = "ABCDEFGHIJ.M86",
         .data_offset = 1,
         .data_size = 256},
        {.what = "the first NUL ends the name",
         .bytes = record("A\0B.M86\0\0\0\0\0\0\0"s, {0, 0, 0, 0x80, 0xFF, 0xFF}),
         .name = "A",
         .data_offset = 0x80000000,
         .data_size = 65535},
        {.what = "empty name",
         .bytes = record(std::string(14, '\0'), {0, 0, 0, 0, 0, 0}),
         .name = "",
         .data_offset = 0,
         .data_size = 0},
        {.what = "raw bytes stay as they are",
         .bytes = record("\x83\x65\x83\x58\x83\x67.M86\0\0\0\0"s, {0x10, 0, 0, 0, 0x02, 0}),
         .name = "\x83\x65\x83\x58\x83\x67.M86",
         .data_offset = 16,
         .data_size = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixed-size span below requires exactly record_size bytes, and making it from a
        // vector of another length is undefined. ASSERT ends the test before that can happen.
        ASSERT_EQ(c.bytes.size(), record_size);
        const DirectoryEntry entry =
            decode_entry(std::span<const std::uint8_t, record_size>(c.bytes));
        EXPECT_EQ(entry_name(entry), c.name);
        // Holds even for the name that fills all 14 stored bytes, so the decoded array needs room
        // for a terminator beyond the stored field.
        EXPECT_EQ(entry.name.back(), '\0');
        EXPECT_EQ(entry.data_offset, c.data_offset);
        EXPECT_EQ(entry.data_size, c.data_size);
    }
}

// The rotate count and key start are zero because the positions and sizes checked with this header
// follow from the entry count alone.
ArchiveHeader header_with(std::uint16_t entry_count)
{
    return {entry_count, 0, 0};
}

DirectoryEntry entry_with(std::uint32_t data_offset, std::uint16_t data_size)
{
    DirectoryEntry entry{};
    entry.data_offset = data_offset;
    entry.data_size = data_size;
    return entry;
}

// The position is 4 header bytes plus 20 per entry plus the offset, kept to 32 bits. One entry and
// offset 100 give 124; offset 0xFFFFFFFF with one entry wraps to 23. The wrap is expected here,
// and refusing such a position is left to locate_data.
TEST(DataPosition, CountsFromTheEndOfTheDirectoryAndWraps)
{
    struct Case {
        std::uint16_t entry_count;
        std::uint32_t data_offset;
        std::uint32_t position;
    };
    const Case cases[] = {
        {.entry_count = 1, .data_offset = 100, .position = 124},
        {.entry_count = 0, .data_offset = 0, .position = 4},
        {.entry_count = 2, .data_offset = 0, .position = 44},
        {.entry_count = 65535, .data_offset = 0, .position = 1310704},
        {.entry_count = 0, .data_offset = 0x7FFFFFFC, .position = 0x80000000},
        {.entry_count = 1, .data_offset = 0xFFFFFFFF, .position = 23},
        {.entry_count = 0, .data_offset = 0xFFFFFFFC, .position = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry_count << " entries, offset " << c.data_offset);
        EXPECT_EQ(data_position(header_with(c.entry_count), entry_with(c.data_offset, 0)),
                  c.position);
    }
}

// Adding offset and length would wrap for {max, 2}: the sum becomes 1, which looks as if it fits.
// An empty extent may start exactly at the end, as {max, 0} does, but not beyond it, as {16, 0} in
// 15 bytes shows.
TEST(LiesWithin, CannotOverflow)
{
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(lies_within({0, 0}, 0));
    EXPECT_TRUE(lies_within({10, 5}, 15));
    EXPECT_FALSE(lies_within({10, 6}, 15));
    EXPECT_FALSE(lies_within({16, 0}, 15));
    EXPECT_FALSE(lies_within({max, 2}, max));
    EXPECT_FALSE(lies_within({2, max}, max));
    EXPECT_TRUE(lies_within({max, 0}, max));
}

// The size given to holds_directory counts the header too: three entries need 4 + 3 * 20 = 64
// bytes, so 63 fail. The largest count, 65535, needs 1310704, which no longer fits in 16 bits.
TEST(HoldsHeaderAndDirectory, NeedEveryByte)
{
    EXPECT_FALSE(holds_header(0));
    EXPECT_FALSE(holds_header(3));
    EXPECT_TRUE(holds_header(4));
    EXPECT_TRUE(holds_directory(header_with(0), 4));
    EXPECT_FALSE(holds_directory(header_with(3), 63));
    EXPECT_TRUE(holds_directory(header_with(3), 64));
    EXPECT_FALSE(holds_directory(header_with(65535), 1310703));
    EXPECT_TRUE(holds_directory(header_with(65535), 1310704));
}

TEST(LocateData, GivesTheDataOnlyWhenItLiesInsideTheFile)
{
    struct Case {
        const char* what;
        std::uint32_t data_offset;
        std::uint16_t data_size;
        std::uint64_t file_size;
        // A case that leaves this out expects the data to be refused.
        std::optional<FileExtent> extent = std::nullopt;
    };
    // A file this long contains every 32-bit position, so the wrapped cases can't be refused for
    // passing its end. They land at 0 and 23, before the directory's end at 24, and must be
    // refused for that.
    constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;
    // One entry: the data starts at 24.
    const Case cases[] = {
        {.what = "positions 124 to 128",
         .data_offset = 100,
         .data_size = 5,
         .file_size = 129,
         .extent = FileExtent{124, 5}},
        {.what = "one byte short", .data_offset = 100, .data_size = 5, .file_size = 128},
        {.what = "offset 0 starts right after the directory",
         .data_offset = 0,
         .data_size = 1,
         .file_size = 25,
         .extent = FileExtent{24, 1}},
        {.what = "empty data at the very end",
         .data_offset = 105,
         .data_size = 0,
         .file_size = 129,
         .extent = FileExtent{129, 0}},
        {.what = "empty data beyond the end", .data_offset = 106, .data_size = 0, .file_size = 129},
        {.what = "above 2 GiB",
         .data_offset = 0x80000000,
         .data_size = 5,
         .file_size = four_gib,
         .extent = FileExtent{0x80000018, 5}},
        {.what = "last byte of the 32-bit range",
         .data_offset = 0xFFFFFFE7,
         .data_size = 1,
         .file_size = four_gib,
         .extent = FileExtent{0xFFFFFFFF, 1}},
        {.what = "wraps to 0", .data_offset = 0xFFFFFFE8, .data_size = 1, .file_size = four_gib},
        {.what = "wraps into the directory",
         .data_offset = 0xFFFFFFFF,
         .data_size = 0,
         .file_size = four_gib},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FileExtent> extent =
            locate_data(header_with(1), entry_with(c.data_offset, c.data_size), c.file_size);
        // Both sides must agree on having a value before the block below reads c.extent, which is
        // empty in the refused cases.
        ASSERT_EQ(extent.has_value(), c.extent.has_value());
        if (extent) {
            EXPECT_EQ(extent->offset, c.extent->offset);
            EXPECT_EQ(extent->length, c.extent->length);
        }
    }
}

} // namespace
} // namespace zema
