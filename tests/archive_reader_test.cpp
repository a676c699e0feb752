// The run's archive reader on a real file: each extent read at its position,
// in any order, whatever was read before it.

#include "archive_builder.h"
#include "archive_reader.h"
#include "file_io.h"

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

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return bytes;
}

class ArchiveReader : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove(path_); }

    // Writes the archive to the file that path() names.
    void write(const Bytes& archive)
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
    }

    std::string path() const { return path_.string(); }

  private:
    fs::path path_ = fs::temp_directory_path() /
                     ("zema-reader-" + std::to_string(std::random_device()()) + ".bin");
};

TEST_F(ArchiveReader, YieldsTheBytesAtEveryExtentInAnyOrder)
{
    ArchiveLayout layout;
    layout.records = {{"A.M86", 0, 1}}; // the directory: 20 bytes, data from 24
    layout.data = pattern(1000);
    const std::uint64_t data_start = 24;
    struct Extent {
        const char* what;
        std::uint64_t offset; // within the data
        std::uint64_t length;
    };
    const Extent extents[] = {
        {"where the directory ends", 0, 10},
        {"right after the last", 10, 5},
        {"after a gap of 5", 20, 7},
        {"after a gap of 573", 600, 30},
        {"before the last", 100, 50},
        {"overlapping the last", 120, 40},
        {"the same again", 120, 40},
        {"empty", 170, 0},
        {"after the empty one's gap", 175, 3},
        {"the last byte", 999, 1},
        {"the first byte", 0, 1},
        {"450 bytes across earlier extents", 300, 450},
        {"after a gap of 10", 760, 5},
    };
    write(build_archive(layout));
    const InputFile archive = open_input_file(path().c_str());
    ASSERT_TRUE(archive.is_open());
    ArchiveDirectory directory;
    ASSERT_EQ(read_directory(archive, directory), ArchiveRead::done);
    for (const Extent& extent : extents) {
        SCOPED_TRACE(extent.what);
        Bytes read(extent.length);
        ASSERT_EQ(read_extent(archive, {data_start + extent.offset, extent.length}, read.data()),
                  ArchiveRead::done);
        const auto from = layout.data.begin() + static_cast<std::ptrdiff_t>(extent.offset);
        EXPECT_EQ(read, Bytes(from, from + static_cast<std::ptrdiff_t>(extent.length)));
    }
}

// The bounds are checked against the size the file had when it was opened;
// a file cut after that reads short, which is damage, not an error.
TEST_F(ArchiveReader, AFileCutAfterItWasOpenedIsDamaged)
{
    ArchiveLayout layout;
    layout.records = {{"A.M86", 0, 10}};
    layout.data = pattern(10);
    const Bytes whole = build_archive(layout);
    write(whole);
    const InputFile archive = open_input_file(path().c_str());
    ASSERT_TRUE(archive.is_open());
    ASSERT_EQ(archive.size, whole.size());
    ArchiveDirectory directory;
    ASSERT_EQ(read_directory(archive, directory), ArchiveRead::done);
    fs::resize_file(path(), whole.size() - 1);
    Bytes read(10);
    EXPECT_EQ(read_extent(archive, {24, 10}, read.data()), ArchiveRead::damaged);
    EXPECT_EQ(read_extent(archive, {24, 9}, read.data()), ArchiveRead::done);
}

} // namespace
} // namespace zema
