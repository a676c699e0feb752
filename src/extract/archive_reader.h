#pragma once

// Reading the archive at positions: the header and the directory, one read
// each, then each selected entry's data with one positional read of exactly
// its size, straight into its buffer. Nothing tracks a position, so data may
// lie in any order at the same cost. Every extent is checked against the
// file's size before it is read.

#include "format.h"
#include "file_io.h"
#include "heap_bytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zema {

// The header and the restored directory.
struct ArchiveDirectory {
    ArchiveHeader header{};
    HeapBytes bytes;
    std::size_t size = 0;

    std::span<const std::uint8_t> records() const { return {bytes.get(), size}; }
};

enum class ArchiveRead {
    done,
    damaged,       // the archive is shorter than what it says it holds
    unreadable,    // the system could not read it
    out_of_memory, // no buffer for the directory
};

// Reads the header, then the directory in one read into a buffer of exactly
// its size, and restores it in place.
ArchiveRead read_directory(const InputFile& archive, ArchiveDirectory& directory);

// Reads the extent's bytes, which must lie within the archive's size, into
// a buffer of at least its length.
ArchiveRead read_extent(const InputFile& archive, FileExtent extent, std::uint8_t* into);

} // namespace zema
