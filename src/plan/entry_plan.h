#pragma once

// What the extraction run does with one directory entry, decided once from
// the restored record and the archive's size: the run, the listing, the
// fuzz target and the tests all act on this one result.

#include "file_name.h"
#include "format.h"
#include "system_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zema {

// Not selected: no output at all.
struct SkipEntry {};

// Its data lies in the archive and its name gives a file.
struct ExtractEntry {
    FileExtent data;
    std::string shown; // the "extract : " line's text
    SystemName file;   // the name handed to the system
    // Why Windows' rules refuse the name, where the platform's allow it: a
    // folder that folds letter case is on a disk that Windows reads too.
    std::optional<NameRefusal> refused_on_windows = std::nullopt;
};

// Selected, but its data lies outside the archive.
struct DamagedEntry {
    std::string shown;
};

// Selected and readable, but its name gives no file.
struct RefusedEntry {
    FileExtent data;
    std::string shown;
    NameRefusal reason;
};

using EntryPlan = std::variant<SkipEntry, ExtractEntry, DamagedEntry, RefusedEntry>;

// The damage is found before the name is refused, as the run reads an
// entry's data before it opens the entry's file. The name is decoded only
// for a selected entry.
EntryPlan plan_entry(const ArchiveHeader& header, const DirectoryEntry& entry,
                     std::uint64_t archive_size, FileNameRules rules = native_file_name_rules);

} // namespace zema
