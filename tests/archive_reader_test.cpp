// The run's archive reader on a real file: data read in any order, in both
// readings, with stream buffers small enough that short and long gaps,
// refills and seeks all happen within a few hundred bytes.

#include "archive_builder.h"
#include "extractor/archive_reader.h"
#include "extractor/file_io.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace zema {
namespace {

using testing::ArchiveLayout;
using testing::build_archive;
using testing::Bytes;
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

    // Writes the archive and starts reading it as the run does, up to and
    // including its directory.
    ArchiveStream open(const Bytes& archive, ArchiveDirectory& directory)
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        ArchiveStream stream =
            start_reading(StreamHandle(std::fopen(path_.string().c_str(), "rb")), archive.size());
        EXPECT_NE(stream.file, nullptr);
        EXPECT_EQ(read_directory(stream, directory), DirectoryRead::done);
        return stream;
    }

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
        {"at the stream's position", 0, 10},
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
        {"longer than the smaller buffers", 300, 450},
        {"after a gap of 10", 760, 5},
    };
    // 0: direct. 16: below 128, where the C library reads any request of a
    // buffer or more straight into the caller's memory; 200: not a power of
    // two, which the C library's seek aligns to.
    for (const std::size_t buffer_size : {0, 16, 200, 4096}) {
        SCOPED_TRACE(buffer_size);
        std::vector<char> buffer(buffer_size); // outlives the stream that uses it
        ArchiveDirectory directory;
        ArchiveStream archive = open(build_archive(layout), directory);
        if (buffer_size > 0) {
            StreamHandle fresh(reopen_stream(archive.file.get()));
            ASSERT_NE(fresh, nullptr);
            continue_buffered(archive, std::move(fresh), buffer);
        }
        for (const Extent& extent : extents) {
            SCOPED_TRACE(extent.what);
            Bytes read(extent.length);
            ASSERT_TRUE(
                read_extent(archive, {data_start + extent.offset, extent.length}, read.data()));
            const auto from = layout.data.begin() + static_cast<std::ptrdiff_t>(extent.offset);
            EXPECT_EQ(read, Bytes(from, from + static_cast<std::ptrdiff_t>(extent.length)));
        }
        Bytes past_the_end(10);
        EXPECT_FALSE(read_extent(archive, {data_start + 995, 10}, past_the_end.data()));
    }
}

// Which reading the run picks, for a stream buffer of 64 bytes. Entries of 10
// bytes; the costs are counted in system calls as choose_data_reading counts
// them (3 to switch to a buffered stream, 2 per seek, 1 per 64 bytes passed).
TEST_F(ArchiveReader, ChoosesTheReadingWithFewerSystemCalls)
{
    const Bytes ten(10, 0x11);
    auto alternating = [&](std::size_t gap) {
        ArchiveLayout layout;
        for (std::uint32_t i = 0; i < 10; ++i) {
            layout.records.push_back({"S.M86", static_cast<std::uint32_t>(i * (10 + gap)), 10});
            layout.records.push_back({"U.TXT", static_cast<std::uint32_t>(i * (10 + gap) + 10),
                                      static_cast<std::uint16_t>(gap)});
        }
        layout.data.resize(10 * (10 + gap));
        return layout;
    };
    ArchiveLayout one;
    one.records = {{"A.M86", 0, 10}};
    one.data = ten;
    ArchiveLayout reversed;
    for (std::uint32_t i = 0; i < 10; ++i) {
        reversed.records.push_back({"S.M86", (9 - i) * 10, 10});
    }
    reversed.data.resize(100);
    ArchiveLayout damaged_first = alternating(10);
    damaged_first.records.insert(damaged_first.records.begin(), {"D.M86", 0xFFFFFF00, 10});

    struct Case {
        const char* what;
        ArchiveLayout layout;
        DataReading reading;
    };
    const Case cases[] = {
        // direct 1 read; buffered 3 + 2
        {"one entry where the directory ends", one, DataReading::direct},
        // direct 1 + 9 * (seek + read) = 19; buffered 3 + 2 + 190 / 64 = 7
        {"in file order, gaps of 10", alternating(10), DataReading::buffered},
        // direct 19; buffered 3 + 2 * 10 + 100 / 64 = 24
        {"in file order, gaps of 65", alternating(65), DataReading::direct},
        // direct 10 * 2 = 20; buffered 3 + 2 * 10 + 1 = 24
        {"in reverse order", reversed, DataReading::direct},
        // the run ends at the first entry: nothing to read; buffered 3
        {"damaged before the rest", damaged_first, DataReading::direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = build_archive(c.layout);
        ArchiveDirectory directory;
        ArchiveStream archive = open(bytes, directory);
        EXPECT_EQ(choose_data_reading(directory, bytes.size(), 64), c.reading);
    }
}

} // namespace
} // namespace zema
