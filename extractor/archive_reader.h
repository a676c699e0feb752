#pragma once

// Reading the archive through its stdio stream: the header, the directory,
// and each selected entry's data, with the stream's position tracked so that
// data read in file order needs no seek.
//
// The stream starts unbuffered, so that the header and the directory each
// take one system read of exactly their size. Once the directory is known,
// the run sees where every entry's data lies and picks how to read it:
//   direct    the same unbuffered stream: one read of exactly the entry's
//             size straight into its buffer, after one seek when the data
//             does not follow the stream's position;
//   buffered  a new stream over the same file with a large buffer, for data
//             that lies mostly in file order: many entries per system read,
//             and short gaps read past instead of sought over.
// The C library allows a stream's buffering to be set only before its first
// operation, hence the new stream.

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

// No extent starts here: data positions stay below 2^33.
inline constexpr std::uint64_t unknown_position = UINT64_MAX;

// The open archive and where its stream stands.
struct ArchiveStream {
    StreamHandle file;
    std::uint64_t size; // given by the caller: a stream need not have a file behind it
    std::uint64_t position;
    std::size_t buffer_size; // 0 while the stream is unbuffered
};

// Takes over a stream on which nothing has been done yet and makes it
// unbuffered.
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

enum class DataReading { direct, buffered };

// The reading that costs fewer system calls for the data the run will read
// (selected entries in directory order, up to the first that ends the run),
// with a stream buffer of buffer_size bytes. Direct when they cost the same,
// as it reads no byte twice.
DataReading choose_data_reading(const ArchiveDirectory& directory, std::uint64_t archive_size,
                                std::size_t buffer_size);

// Goes on reading from fresh, a new stream over the same bytes on which
// nothing has been done yet, buffered with buffer, which must outlive it. The
// old stream is closed.
void continue_buffered(ArchiveStream& archive, StreamHandle fresh, std::span<char> buffer);

// The run's choice, made once after read_directory: switches to a buffered
// stream when choose_data_reading says so and a new stream can be had.
void prepare_data_reading(ArchiveStream& archive, const ArchiveDirectory& directory);

// Reads the extent's bytes in one read, moving the stream only when it does
// not already stand at them. False when the stream gives fewer bytes than the
// archive's size promised.
bool read_extent(ArchiveStream& archive, FileExtent extent, std::uint8_t* into);

} // namespace zema
