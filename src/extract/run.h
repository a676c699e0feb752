#pragma once

// The extraction run: opens the archive, restores its directory and, for
// each entry in directory order, plans it, announces it, reads its data and
// writes its file.

#include "outcome.h"
#include "places.h"

namespace zema {

// The whole run; its lines and its message are written to standard output.
// With keep_old_files, whatever already has an entry's name when that entry
// comes, an earlier entry's file included, stays as it is, and the entry is
// passed over without a line.
Outcome run_extraction(const Places& places, bool keep_old_files);

} // namespace zema
