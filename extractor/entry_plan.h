#pragma once

// What the extraction run does with one directory entry, decided from the
// decoded bytes and the archive's size alone, so that the run and the fuzz
// target make the same decisions.

#include "archive/format.h"
#include "extractor/file_name.h"
#include "extractor/selection.h"

#include <cstdint>

namespace zema {

enum class EntryAction {
    skip,          // not selected: no output at all
    extract,       // its data lies in the archive and its name is a plain file name
    report_damage, // selected, but its data lies outside the archive
    refuse_name,   // selected and readable, but its name is not a plain file name
};

struct EntryPlan {
    EntryAction action;
    FileExtent data; // where the data lies, for extract and refuse_name
};

// The damage is found before the name is refused, as the run reads an
// entry's data before it opens the entry's file.
EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules = native_file_name_rules,
                     CodePage code_page = native_code_page);

} // namespace zema
