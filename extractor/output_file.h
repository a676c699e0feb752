#pragma once

// Writing an extracted entry's file without harming what already has its
// name: the file under that name is either what it was before or the
// entry's complete data, never a half-written mix.

#include "extractor/text.h"

#include <cstdint>
#include <span>

namespace zema {

// Writes the data to a file of that name in the current folder. A name that
// nothing has yet is created exclusively and written at once; if that file
// cannot be written in full, it is removed. Anything else of that name (a
// file, a link, a FIFO, a device node) is replaced as a whole, and only by a
// complete file: the data goes to a new temporary file, which is moved over
// the name once it is written and closed. A link's target is never opened,
// and on any failure the old file stays as it was.
enum class OutputResult {
    written,
    not_created, // no file could be made, or moved into place, under the name
    not_written, // the data could not be written in full
};

OutputResult write_output_file(const SystemName& name, std::span<const std::uint8_t> data);

} // namespace zema
