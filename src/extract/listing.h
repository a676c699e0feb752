#pragma once

// zema-extract --list: what the extraction run would do with each entry of
// ZEMA_F in the current folder, one line per directory entry in directory
// order, then a summary line. Nothing is written but standard output.
//
// Each entry's line holds four columns, separated by spaces:
//   what     "extract", "skip" (not selected), "damaged" (selected, but its
//            data does not lie inside the archive) or "refused:REASON" (the
//            name gives no file here; REASON is path, control, device,
//            undecodable or no-converter), left-aligned in 20 characters;
//   size     the data's size in bytes, right-aligned in 5;
//   position the data's position in the file (mod 2^32), right-aligned in 10;
//   name     as the "extract : " line shows it.
// The summary: "N entries: E to extract, S not selected, R refused, D damaged"
// ("1 entry: ..." for one).

#include "outcome.h"

namespace zema {

// A missing, unreadable or damaged archive ends the listing as it ends the
// extraction run, with its message; archive_damaged, with no message, when
// a selected entry's data does not lie inside the archive; done otherwise.
Outcome run_listing();

} // namespace zema
