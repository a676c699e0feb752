#pragma once

// Reading the archive through its stdio stream: the header, the directory,
// and each selected entry's data, with the stream's position tracked so that
// data read in file order needs no seek.

#include "archive/format.h"
#include "extractor/heap_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace zema {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using StreamHandle = std::unique_ptr<std::FILE, FileCloser>;

// The open archive and where its stream stands.
struct ArchiveStream {
    StreamHandle file;
    std::uint64_t size; // given by the caller: a stream need not have a file behind it
    std::uint64_t position;
};

// Takes over a stream on which nothing has been done yet and sets up its
// buffering, which the C library allows only before the first operation.
ArchiveStream start_reading(StreamHandle file, std::uint64_t size);

// The header and the restored directory.
struct ArchiveDirectory {
    ArchiveHeader header{};
    HeapBytes bytes;
    std::size_t size = 0;

    std::span<const std::uint8_t> records() const { return {bytes.get(), size}; }
};

enum class DirectoryRead { done, damaged, out_of_memory };

// Reads the header, then the directory in one read into a buffer of exactly
// its size, and restores it in place.
DirectoryRead read_directory(ArchiveStream& archive, ArchiveDirectory& directory);

// Reads the extent's bytes in one read, moving the stream only when it does
// not already stand at them. False when the stream gives fewer bytes than the
// archive's size promised.
bool read_extent(ArchiveStream& archive, FileExtent extent, std::uint8_t* into);

} // namespace zema
