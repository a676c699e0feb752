#pragma once

// Reading the archive at positions: the header and the directory, one read
// each, then each selected entry's data with one positional read of exactly
// its size, straight into its buffer. Nothing tracks a position, so data may
// lie in any order at the same cost. The reader knows extents, not names:
// the plan checks an entry's extent against the archive's size before the
// run asks for it.

#include "file_io.h"
#include "format.h"
#include "heap_bytes.h"
#include "outcome.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zema {

// The header and the restored directory.
struct ArchiveDirectory {
    ArchiveHeader header{};
    HeapBytes records;

    DirectoryEntries entries() const { return {records.span()}; }
};

// "WHAT ends at byte END, past the end of the file (SIZE bytes)": the words
// for a part of the archive that does not lie within it.
Detail past_the_end(std::string_view what, std::uint64_t end, std::uint64_t file_size);

class ArchiveReader {
  public:
    // Opens the archive; a reader of nothing when it cannot be opened.
    explicit ArchiveReader(const SystemName& path) : file_(InputFile::open(path)) {}

    bool is_open() const { return file_.is_open(); }
    // Why it is not open.
    std::error_code error() const { return file_.error(); }
    std::uint64_t size() const { return file_.size(); }
    FileIdentity identity() const { return file_.identity(); }

    // Reads the header, checks that the directory fits in the file, then
    // reads it in one read into a buffer of exactly its size and restores
    // it in place. archive_missing when nothing was opened; archive_damaged
    // when the file is shorter than its header or its directory;
    // archive_unreadable when the system reports an error;
    // no_memory_for_directory.
    Result read_directory(ArchiveDirectory& directory) const;

    // Reads the extent, which lies within the archive's size, into a span
    // of exactly its length (anything else is the caller's fault, and ends
    // the process). archive_damaged when the file has become shorter;
    // archive_unreadable when the system reports an error.
    Result read(FileExtent extent, std::span<std::uint8_t> into) const;

  private:
    InputFile file_;
};

} // namespace zema
