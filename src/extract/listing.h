#pragma once

// zema-extract --list: what the extraction run would do with each entry,
// judged by the run's own decision but writing nothing: a header line, one line
// per directory entry in directory order, then a summary line.
//
// Each entry's line holds four columns, separated by spaces:
//   what     "extract" (a new file), "replace" (something has the name, and
//            the entry's file replaces it), "superseded" (written, then
//            written again by a later entry whose name gives the same file),
//            "keep" (something has the name, and stays: --keep-old-files),
//            "skip" (not selected), "damaged" (selected, but its data does
//            not lie inside the archive), "refused:REASON" (no file would be
//            written; REASON is path, control, device, undecodable or
//            no-converter for the name, or the output decision's refusal:
//            refusal_name), or "not reached" (after the entry at which the
//            run would stop), left-aligned in 20 characters;
//   size     the data's size in bytes, right-aligned in 5;
//   position the data's position in the file (mod 2^32), right-aligned in 10;
//   name     as the "extract : " line shows it.
// The summary: "N entries: E to extract, R to replace, P superseded, B bytes
// to write; K kept, S not selected, X refused, D damaged, U not reached"
// ("1 entry: ..." for one), B being the data of the entries the run writes.

#include "outcome.h"
#include "places.h"

#include <array>
#include <string_view>

namespace zema {

// The what column's words; "refused:" is followed by the reason.
inline constexpr std::array<std::string_view, 9> listing_words = {
    "extract", "replace", "unchanged", "superseded",  "keep",
    "skip",    "damaged", "refused:",  "not reached",
};

// The outcome the run would end with: a missing, unreadable or damaged
// archive and a missing folder end the listing as they end the run, with
// their message; an entry at which the run would stop gives that entry's
// outcome, with no message, its line saying why.
Outcome run_listing(const Places& places, bool keep_old_files);

} // namespace zema
