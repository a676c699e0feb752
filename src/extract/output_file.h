#pragma once

// Writing an extracted entry's file without harming what already has its
// name: the file under that name is either what it was before or the
// entry's complete data, never a half-written mix.

#include "text.h"

#include <cstdint>
#include <span>

namespace zema {

// Writes the data to a file of that name in the current folder. A name that
// nothing has yet is created exclusively and written at once: an openat, a
// write and a close. If that file cannot be written in full, it is removed,
// while the name still refers to it. Anything else of that name (a file, a
// link, a FIFO, a device node) is replaced as a whole, and only by a
// complete file: the data goes to a new temporary file of an unpredictable
// name, which takes a regular file's permission bits and, for root, its
// owner and group, and is moved over the name once it is written and
// closed. Other hard links of a replaced file keep the old data. A link's
// target is never opened, and on any failure the old file stays as it was.
enum class OutputResult {
    written,
    not_created, // no file could be made, or moved into place, under the name
    not_written, // the data could not be written in full; nothing of it is left
    // The data could not be written in full, and what was written stays:
    // under the entry's name, when it could not be removed or when only
    // closing it failed (with the descriptor gone, nothing can tell that the
    // name still holds it), or under the temporary name.
    left_incomplete,
};

OutputResult write_output_file(const SystemName& name, std::span<const std::uint8_t> data);

} // namespace zema
