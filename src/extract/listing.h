#pragma once

// zema-extract --list: what the extraction run would do with each entry,
// judged by the run's own decision but writing nothing: a header line, one line
// per directory entry in directory order, then a summary line.
//
// Each entry's line holds four columns, separated by spaces:
//   what     "extract", "replaced" (extracted, then replaced by a later entry
//            whose name gives the same file), "skip" (not selected),
//            "damaged" (selected, but its data does not lie inside the
//            archive), "refused:REASON" (no file would be written; REASON
//            is path, control, device, undecodable or no-converter for the
//            name, or the output decision's refusal: refusal_name), or
//            "not reached" (after the entry at which the run would stop),
//            left-aligned in 20 characters;
//   size     the data's size in bytes, right-aligned in 5;
//   position the data's position in the file (mod 2^32), right-aligned in 10;
//   name     as the "extract : " line shows it.
// The summary: "N entries: E to extract (B bytes), S not selected, R
// refused, D damaged, U not reached" ("1 entry: ..." for one); the replaced
// entries are among those to extract.

#include "outcome.h"
#include "run.h"

namespace zema {

// The outcome the run would end with: a missing, unreadable or damaged
// archive and a missing folder end the listing as they end the run, with
// their message; an entry at which the run would stop gives that entry's
// outcome, with no message, its line saying why.
Outcome run_listing(const Places& places);

} // namespace zema
