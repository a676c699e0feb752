#pragma once

// Where a run reads its archive and writes its files, entered once the
// archive is open, and the line that says why a run stopped: what the
// extraction run and the listing share.

#include "outcome.h"
#include "system_types.h"

#include <optional>
#include <string>

namespace zema {

inline constexpr char archive_file_name[] = "ZEMA_F";

// Where a run reads its archive and writes its files.
struct Places {
    SystemName archive; // from where the program started
    SystemName folder;  // the same; empty for the folder it started in
    // The two as the user would recognise them, for the line that says why
    // a run stopped: the arguments as given, in UTF-8 (on POSIX, their
    // bytes), ZEMA_F joined to a folder that holds it.
    std::string shown_archive;
    std::string shown_folder;
};

// From the command line's archive, a file or a folder that holds ZEMA_F, and
// folder (-C), each as the user gave it: the archive's folder unless a
// folder is given. With neither, ZEMA_F and the files in the folder where
// the program started.
Places places_of(const std::optional<std::string>& archive,
                 const std::optional<std::string>& folder);

// Once the archive is open, makes the folder to write in the current one:
// archive_missing, no_output_folder or done.
class ArchiveReader;
Result enter_places(const ArchiveReader& archive, const Places& places);

struct ArchiveNames;
// The archive as the rules of the current folder know it, once the folder
// is entered: its name there is its own file name when it lies there.
ArchiveNames archive_names(const ArchiveReader& archive, const Places& places);

// Writes the line that says why the run stopped to standard error, when
// the result has a step: "zema-extract: PATH: cannot STEP: REASON". PATH is
// the archive for open and read, the folder when it is missing, else the
// entry's file in the folder, the result's entry; a read names the entry,
// when the result has one, before the reason.
void write_reason_line(const Places& places, const Result& result);

} // namespace zema
