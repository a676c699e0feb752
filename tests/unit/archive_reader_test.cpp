// The run's archive reader on a real file: each extent read at its position,
// in any order, whatever was read before it.

#include "archive_builder.h"
#include "archive_reader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace zema {
namespace {

using test::ArchiveLayout;
using test::build_archive;
using test::Bytes;
namespace fs = std::filesystem;

// The i / 256 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 3328 +
// 1, which is 1 after the cast. A read that is off by 256 therefore shows.
Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return bytes;
}

// Gives each test one archive file of its own in the temporary folder. A test calls write before
// it opens a reader on native_path, and the file is removed afterwards whether the test passed or
// not.
class ReadingTheArchive : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove(path_); }

    // Writes the archive to the file that path() names.
    void write(const Bytes& archive)
    {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a reader opens it.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
    }

    std::string path() const { return path_.string(); }
    SystemName native_path() const { return path_.native(); }

  private:
    // The random number keeps test processes running side by side from sharing a file.
    fs::path path_ = fs::temp_directory_path() /
                     ("zema-reader-" + std::to_string(std::random_device()()) + ".bin");
};

TEST_F(ReadingTheArchive, YieldsTheBytesAtEveryExtentInAnyOrder)
{
    ArchiveLayout layout;
    // The record covers only the first data byte. The other 999 belong to no entry, which does not
    // matter here, since the test passes extents to read directly.
    layout.records = {{.name = "A.M86",
                       .data_offset = 0,
                       .data_size = 1}}; // the directory: 20 bytes, data from 24
    layout.data = pattern(1000);
    const std::uint64_t data_start = 24;
    struct Extent {
        const char* what;
        std::uint64_t offset; // within the data
        std::uint64_t length;
    };
    // The order of the rows matters, as one reader serves them all and each is described relative
    // to those before it. The second ends at 10 + 5 = 15, so offset 20 leaves a gap of 5; that one
    // ends at 27, and 600 leaves a gap of 573.
    const Extent extents[] = {
        {.what = "where the directory ends", .offset = 0, .length = 10},
        {.what = "right after the last", .offset = 10, .length = 5},
        {.what = "after a gap of 5", .offset = 20, .length = 7},
        {.what = "after a gap of 573", .offset = 600, .length = 30},
        {.what = "before the last", .offset = 100, .length = 50},
        {.what = "overlapping the last", .offset = 120, .length = 40},
        {.what = "the same again", .offset = 120, .length = 40},
        {.what = "empty", .offset = 170, .length = 0},
        {.what = "after the empty one's gap", .offset = 175, .length = 3},
        {.what = "the last byte", .offset = 999, .length = 1},
        {.what = "the first byte", .offset = 0, .length = 1},
        {.what = "450 bytes across earlier extents", .offset = 300, .length = 450},
        {.what = "after a gap of 10", .offset = 760, .length = 5},
    };
    write(build_archive(layout));
    const ArchiveReader archive(native_path());
    ArchiveDirectory directory;
    ASSERT_EQ(archive.read_directory(directory).outcome, Outcome::done);
    for (const Extent& extent : extents) {
        SCOPED_TRACE(extent.what);
        // The buffer has exactly the extent's length, so the empty extent passes an empty buffer
        // and must still end as done.
        Bytes read(extent.length);
        // Extents are positions in the file: offset 600 with length 30 reads file bytes 624 to
        // 653.
        ASSERT_EQ(archive.read({data_start + extent.offset, extent.length}, read).outcome,
                  Outcome::done);
        const auto from = layout.data.begin() + static_cast<std::ptrdiff_t>(extent.offset);
        EXPECT_EQ(read, Bytes(from, from + static_cast<std::ptrdiff_t>(extent.length)));
    }
}

// The bounds are checked against the size the file had when it was opened;
// a file cut after that reads short, which is damage, not an error.
TEST_F(ReadingTheArchive, AFileCutAfterItWasOpenedIsDamaged)
{
    ArchiveLayout layout;
    layout.records = {{.name = "A.M86", .data_offset = 0, .data_size = 10}};
    layout.data = pattern(10);
    const Bytes whole = build_archive(layout);
    write(whole);
    const ArchiveReader archive(native_path());
    ASSERT_EQ(archive.size(), whole.size());
    ArchiveDirectory directory;
    ASSERT_EQ(archive.read_directory(directory).outcome, Outcome::done);
    // The file shrinks from 34 bytes to 33 while the reader still holds the size 34, so the next
    // extent, 24 to 33, passes the bounds but lacks its last byte.
    fs::resize_file(path(), whole.size() - 1);
    Bytes read(10);
    EXPECT_EQ(archive.read({24, 10}, read).outcome, Outcome::archive_damaged);
    // The nine bytes that remain must still read on the same reader, so one short read does not
    // spoil later ones.
    read.resize(9);
    EXPECT_EQ(archive.read({24, 9}, read).outcome, Outcome::done);
}

} // namespace
} // namespace zema
