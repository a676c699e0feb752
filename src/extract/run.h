#pragma once

#include "format.h"
#include "archive_reader.h"
#include "entry_plan.h"

namespace zema {

inline constexpr char archive_file_name[] = "ZEMA_F";

// Reads the directory of the archive as the run does: gives exit_done, or
// the status the run ends with, after its message (the archive is not open,
// cannot be read or is damaged, or there is no memory for the directory).
int read_archive_directory(const InputFile& archive, ArchiveDirectory& directory);

// For a selected entry: prints its line, then reads its data and writes it to
// a file of its name in the current folder. Gives exit_done, or the status
// the run must end with.
int extract_entry(const InputFile& archive, const EntryPlan& plan, const DirectoryEntry& entry);

// The whole extraction run in the current folder; gives the exit status.
int run_extraction();

// The status to exit with once the program's output is done: the given one,
// unless it is exit_done and standard output could not be written in full,
// which makes it exit_output_lost.
int with_output_checked(int status);

} // namespace zema
