#pragma once

// Builds archives for the tests, the sample and the benchmarks: the inverse
// of the directory restore, written independently of the code under test.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zema::test {

struct TestRecord {
    std::string name; // raw bytes; up to 13 get a NUL, 14 fill the field
    std::uint32_t data_offset;
    std::uint16_t data_size;
};

struct ArchiveLayout {
    // 0 to 8, the counts the builder inverts (it aborts on others). Counts
    // above 8 carry directories too (32 acts as 0, 40 as 8): the format
    // tests restore them from hand-made bytes.
    std::uint8_t rotate_count = 3;
    std::uint8_t xor_start = 0xF0;
    std::vector<TestRecord> records;
    std::vector<std::uint8_t> data; // everything after the directory
};

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text);

// The archive file's bytes. The name field's bytes after the NUL are filled
// with junk, which a reader must ignore.
Bytes build_archive(const ArchiveLayout& layout);

// A layout whose entries' data follow one another in directory order.
ArchiveLayout sequential_layout(const std::vector<std::pair<std::string, Bytes>>& entries,
                                std::uint8_t rotate_count = 3, std::uint8_t xor_start = 0xF0);

} // namespace zema::test
