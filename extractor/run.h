#pragma once

#include "archive/format.h"
#include "extractor/archive_reader.h"
#include "extractor/entry_plan.h"

namespace zema {

inline constexpr char archive_file_name[] = "ZEMA_F";

// For a selected entry: prints its line, then reads its data and writes it to
// a file of its name in the current folder. Gives exit_done, or the status
// the run must end with.
int extract_entry(ArchiveStream& archive, const EntryPlan& plan, const DirectoryEntry& entry);

// The whole extraction run in the current folder; gives the exit status.
int run_extraction();

} // namespace zema
