#pragma once

// What the extraction run does with one directory entry, decided once from
// the restored record and the archive's size: the run, the fuzz target and
// the tests all act on this one result.

#include "format.h"
#include "file_name.h"
#include "text.h"

#include <cstdint>
#include <string>

namespace zema {

enum class EntryAction {
    skip,          // not selected: no output at all
    extract,       // its data lies in the archive and its name gives a file
    report_damage, // selected, but its data lies outside the archive
    refuse_name,   // selected and readable, but its name gives no file
};

struct EntryPlan {
    EntryAction action = EntryAction::skip;
    FileExtent data{};     // where the data lies, for extract and refuse_name
    std::string shown;     // for every selected entry: its "extract : " line's text
    SystemName file;       // for extract: the name handed to the system
    NameRefusal refusal{}; // for refuse_name
};

// The damage is found before the name is refused, as the run reads an
// entry's data before it opens the entry's file. The name is decoded only
// for a selected entry.
EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules = native_file_name_rules);

} // namespace zema
