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

// Bytes 34 12 give 0x12 * 256 + 0x34 = 0x1234. The rotate count comes back unreduced, 255
// included; bringing it into range is left to unscramble_directory.
TEST(DecodeHeader, ReadsLittleEndianCountThenRotateThenXor)
{
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::uint16_t entry_count;
        std::uint8_t rotate_count;
        std::uint8_t xor_start;
    };
    const Case cases[] = {
        {{0x34, 0x12, 0x05, 0xFA}, 0x1234, 5, 250},
        {{0xFF, 0xFF, 0x00, 0x00}, 65535, 0, 0},
        {{0x00, 0x00, 0x09, 0x01}, 0, 9, 1},
        {{0x01, 0x00, 0xFF, 0xFF}, 1, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_count);
        const ArchiveHeader header = decode_header(c.bytes);
        EXPECT_EQ(header.entry_count, c.entry_count);
        EXPECT_EQ(header.rotate_count, c.rotate_count);
        EXPECT_EQ(header.xor_start, c.xor_start);
    }
}

// The key starts at xor_start and grows by one per byte. With count 1 and key 0, 03 80 01 rotates
// to 81 40 80, and the xor with 0, 1, 2 gives 81 41 82. Only the count modulo 32 matters, so 33
// acts as 1 and 255 as 31. Within that range 8 leaves a byte as it is, but the larger counts tried
// here, 9 and 31, turn it into 0 instead of rotating by the count modulo 8, and the result is the
// bare key.
TEST(UnscrambleDirectory, RotatesRightThenXorsWithARunningKey)
{
    struct Case {
        const char* what;
        std::uint8_t rotate_count;
        std::uint8_t xor_start;
        Bytes stored;
        Bytes restored;
    };
    const Case cases[] = {
        {"r 0: xor only", 0, 0x10, {0x41, 0x42, 0x00}, {0x51, 0x53, 0x12}},
        {"r 1", 1, 0x00, {0x03, 0x80, 0x01}, {0x81, 0x41, 0x82}},
        {"r 4 swaps nibbles", 4, 0x00, {0x12}, {0x21}},
        {"r 7 is a left rotation by 1", 7, 0x00, {0x81, 0x40, 0x80}, {0x03, 0x81, 0x03}},
        {"r 8: xor only", 8, 0xFF, {0xAB, 0xCD}, {0x54, 0xCD}},
        {"r 9 clears the byte before the xor", 9, 0x20, {0xFF, 0x12}, {0x20, 0x21}},
        {"r 31 clears the byte", 31, 0x07, {0xFF}, {0x07}},
        {"r 32 acts as 0", 32, 0x00, {0x5A}, {0x5A}},
        {"r 33 acts as 1", 33, 0x00, {0x03}, {0x81}},
        {"r 40 acts as 8", 40, 0x00, {0xAB}, {0xAB}},
        {"r 255 acts as 31", 255, 0x07, {0xFF}, {0x07}},
        {"empty directory", 5, 0x33, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The directory is restored in place, so each row works on a copy of its stored bytes.
        Bytes directory = c.stored;
        unscramble_directory(directory, c.rotate_count, c.xor_start);
        EXPECT_EQ(directory, c.restored);
    }
}

// Zero bytes under count 0 come out as the key itself. The key is one byte wide: from 250 it
// reaches 255 at the sixth byte and goes on with 0.
TEST(UnscrambleDirectory, KeyWrapsAt256)
{
    Bytes directory(20, 0x00);
    unscramble_directory(directory, 0, 250);
    const Bytes expected = {250, 251, 252, 253, 254, 255, 0,  1,  2,  3,
                            4,   5,   6,   7,   8,   9,   10, 11, 12, 13};
    EXPECT_EQ(directory, expected);
}

// The key does not start again at a new record. Byte 19, the last of the first record, gets 0xF0 +
// 19 = 0x103, cut to 0x03, and byte 20 goes on with 0x04.
TEST(UnscrambleDirectory, KeyRunsOnAcrossRecords)
{
    Bytes directory(40, 0x00);
    unscramble_directory(directory, 8, 0xF0);
    EXPECT_EQ(directory[0], 0xF0);
    EXPECT_EQ(directory[19], 0x03);
    EXPECT_EQ(directory[20], 0x04);
    EXPECT_EQ(directory[39], 0x17);
}

// Builds a stored record: the 14-byte name field, then six bytes, four for the offset and two for
// the size. Names with a NUL inside need the s suffix on the literal, since a plain one would be
// cut at the first NUL.
Bytes record(const std::string& name_field, Bytes tail)
{
    Bytes bytes(name_field.begin(), name_field.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// The name ends at the first NUL or after 14 bytes, whichever comes first. Both numbers are
// little-endian: 78 56 34 12 reads as 0x12345678 and CD AB as 0xABCD.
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
    const Case cases[] = {
        {"bytes after the NUL are ignored",
         record("FIRST.M86\0XYZA"s, {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}), "FIRST.M86", 0x12345678,
         0xABCD},
        {"13 bytes and a NUL", record("ABCDEFGHI.M86\0"s, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
         "ABCDEFGHI.M86", 0, 0},
        {"14 bytes without a NUL stop at the field",
         record("ABCDEFGHIJ.M86"s, {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}), "ABCDEFGHIJ.M86", 1, 256},
        {"the first NUL ends the name",
         record("A\0B.M86\0\0\0\0\0\0\0"s, {0, 0, 0, 0x80, 0xFF, 0xFF}), "A", 0x80000000, 65535},
        {"empty name", record(std::string(14, '\0'), {0, 0, 0, 0, 0, 0}), "", 0, 0},
        {"raw bytes stay as they are",
         record("\x83\x65\x83\x58\x83\x67.M86\0\0\0\0"s, {0x10, 0, 0, 0, 0x02, 0}),
         "\x83\x65\x83\x58\x83\x67.M86", 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This must come before the span: building a fixed-size span from a range of another
        // length is undefined.
        ASSERT_EQ(c.bytes.size(), record_size);
        const DirectoryEntry entry =
            decode_entry(std::span<const std::uint8_t, record_size>(c.bytes));
        EXPECT_EQ(entry_name(entry), c.name);
        // The decoded name has room beyond the 14-byte field, so even a name that fills the field
        // ends in a NUL.
        EXPECT_EQ(entry.name.back(), '\0');
        EXPECT_EQ(entry.data_offset, c.data_offset);
        EXPECT_EQ(entry.data_size, c.data_size);
    }
}

// The rotate count and key stay 0, as the positions expected below follow from the entry count.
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

// The position is 4 + 20 * entry_count + data_offset, kept to 32 bits. Two entries give 44, and
// the largest count gives 4 + 20 * 65535 = 1310704. A sum past the top wraps: 24 + 0xFFFFFFFF is
// 23. Reaching 0x80000000 is no wrap, so the arithmetic has to be unsigned.
TEST(DataPosition, CountsFromTheEndOfTheDirectoryAndWraps)
{
    struct Case {
        std::uint16_t entry_count;
        std::uint32_t data_offset;
        std::uint32_t position;
    };
    const Case cases[] = {
        {1, 100, 124},
        {0, 0, 4},
        {2, 0, 44},
        {65535, 0, 1310704},
        {0, 0x7FFFFFFC, 0x80000000},
        {1, 0xFFFFFFFF, 23},
        {0, 0xFFFFFFFC, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry_count << " entries, offset " << c.data_offset);
        EXPECT_EQ(data_position(header_with(c.entry_count), entry_with(c.data_offset, 0)),
                  c.position);
    }
}

// An extent may end exactly at the file size, so {10, 5} fits in 15. Adding offset and length for
// {max, 2} would wrap to 1 and seem to fit, hence the rows near the maximum. An empty extent still
// has to start no later than the end, so {16, 0} is outside 15.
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

// Each limit is tried from both sides. Three entries need 4 + 3 * 20 = 64 bytes, so 63 is too few;
// with no entries the four header bytes are enough.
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

// Joins the wrapping position with the bounds check. Offset 0xFFFFFFE7 lands on 0xFFFFFFFF, the
// last byte of a 4 GiB file, and is accepted. One more wraps to 0, which is inside the file but
// ahead of the data, so it is refused. Offset 0xFFFFFFFF wraps to 23, still in the directory, and
// is refused even for empty data.
TEST(LocateData, GivesTheDataOnlyWhenItLiesInsideTheFile)
{
    struct Case {
        const char* what;
        std::uint32_t data_offset;
        std::uint16_t data_size;
        std::uint64_t file_size;
        std::optional<FileExtent> extent;
    };
    // The shift needs a 64-bit operand, as 1 << 32 is undefined for a 32-bit int.
    constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;
    // One entry: the data starts at 24.
    const Case cases[] = {
        {"positions 124 to 128", 100, 5, 129, FileExtent{124, 5}},
        {"one byte short", 100, 5, 128, std::nullopt},
        {"offset 0 starts right after the directory", 0, 1, 25, FileExtent{24, 1}},
        {"empty data at the very end", 105, 0, 129, FileExtent{129, 0}},
        {"empty data beyond the end", 106, 0, 129, std::nullopt},
        {"above 2 GiB", 0x80000000, 5, four_gib, FileExtent{0x80000018, 5}},
        {"last byte of the 32-bit range", 0xFFFFFFE7, 1, four_gib, FileExtent{0xFFFFFFFF, 1}},
        {"wraps to 0", 0xFFFFFFE8, 1, four_gib, std::nullopt},
        {"wraps into the directory", 0xFFFFFFFF, 0, four_gib, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FileExtent> extent =
            locate_data(header_with(1), entry_with(c.data_offset, c.data_size), c.file_size);
        // Stops the test if only one side has a value; otherwise the lines below could read an
        // empty optional.
        ASSERT_EQ(extent.has_value(), c.extent.has_value());
        if (extent) {
            EXPECT_EQ(extent->offset, c.extent->offset);
            EXPECT_EQ(extent->length, c.extent->length);
        }
    }
}

} // namespace
} // namespace zema
