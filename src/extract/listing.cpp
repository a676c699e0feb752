#include "listing.h"

#include "archive_reader.h"
#include "decision.h"
#include "entry_name.h"
#include "entry_plan.h"
#include "file_io.h"
#include "heap_bytes.h"
#include "listing_directory.h"
#include "output_file.h"
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zema {

namespace {

// In the order of listing_words.
enum class Column {
    extract,
    replace,
    unchanged,
    superseded,
    keep,
    skip,
    damaged,
    refused,
    not_reached
};

// Whether the run writes an entry of each column, in the order of Column.
constexpr std::array<bool, listing_words.size()> column_writes = {
    true, true, false, true, false, false, false, false, false,
};

struct Tally {
    std::array<unsigned, listing_words.size()> counts{}; // by Column
    unsigned long long bytes = 0;                        // of the entries the run writes

    unsigned operator[](Column column) const { return counts[static_cast<std::size_t>(column)]; }
};

// An entry's line, and the outcome with which the run would stop there.
struct Row {
    Column what;
    std::string shown;
    Outcome stop = Outcome::done;
    std::string_view reason = {};  // for refused
    SystemName file = {};          // for extract and replace
    bool depends_on_case = false;  // it would read otherwise if letter case told names apart
    bool depends_on_modes = false; // on the mode that the disk gives the listing's own file
};

// Whether the file that the system shows at the name holds the entry's
// data already, which the run then leaves as it is.
bool holds_the_data(const ArchiveReader& archive, const SystemName& name, FileExtent extent)
{
    HeapBytes data;
    return data.allocate(static_cast<std::size_t>(extent.length)) &&
           archive.read(extent, data.span()).outcome == Outcome::done &&
           compare_file(name, data.span(), false).same;
}

struct RowOf {
    const DirectoryEntry& entry;
    const ArchiveReader& archive;
    OutputDirectory& folder;

    // A name that is not selected is not planned, but is shown all the same.
    Row operator()(const SkipEntry&) const
    {
        return {Column::skip, decode_name(entry_name(entry)).shown};
    }
    Row operator()(const ExtractEntry& planned) const
    {
        if (planned.refused_on_windows &&
            folder.rules().folder.letter_case == LetterCase::insensitive) {
            return (*this)(RefusedEntry{planned.data, planned.shown, *planned.refused_on_windows});
        }
        const OutputDecision decision = folder.decide(planned.file);
        const bool on_modes = folder.depends_on_modes();
        switch (decision.action) {
        case OutputAction::refuse:
            return {Column::refused,
                    planned.shown,
                    Outcome::cannot_create,
                    refusal_name(decision.refusal),
                    {},
                    false,
                    on_modes};
        case OutputAction::keep:
            return {Column::keep, planned.shown};
        case OutputAction::create:
        case OutputAction::replace:
            break;
        }
        const FileStatus& found = folder.found();
        if (decision.action == OutputAction::replace && folder.found_by_the_system() &&
            found.what == FileType::writable_file && found.size == planned.data.length &&
            holds_the_data(archive, planned.file, planned.data)) {
            folder.left_unchanged();
            return {Column::unchanged, planned.shown};
        }
        folder.wrote(planned.file);
        return {decision.action == OutputAction::create ? Column::extract : Column::replace,
                planned.shown,
                Outcome::done,
                {},
                planned.file,
                false,
                on_modes};
    }
    Row operator()(const DamagedEntry& planned) const
    {
        return {Column::damaged, planned.shown, Outcome::archive_damaged};
    }
    Row operator()(const RefusedEntry& planned) const
    {
        return {Column::refused, planned.shown, outcome_of(planned.reason),
                refusal_name(planned.reason)};
    }
};

void write_row(const char* what, const char* size, const char* position, const std::string& name)
{
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-20s %5s %10s  ", what, size, position);
    // The name is appended outside the fixed buffer, so its length cannot truncate the line.
    write_text(columns + name + "\n");
}

// The what column, counted in the tally.
std::string what_of(const Row& row, const DirectoryEntry& entry, Tally& tally)
{
    const auto column = static_cast<std::size_t>(row.what);
    ++tally.counts[column];
    if (column_writes[column]) {
        tally.bytes += entry.data_size;
    }
    return std::string(listing_words[column]) + std::string(row.reason) +
           (row.depends_on_case || row.depends_on_modes ? "?" : "");
}

void write_entry(const ArchiveHeader& header, const DirectoryEntry& entry, const Row& row,
                 Tally& tally)
{
    char size[16];
    char position[16];
    std::snprintf(size, sizeof size, "%u", static_cast<unsigned>(entry.data_size));
    std::snprintf(position, sizeof position, "%lu",
                  static_cast<unsigned long>(data_position(header, entry)));
    write_row(what_of(row, entry, tally).c_str(), size, position, row.shown);
}

// Each entry's row as the folder foresees it, up to the entry where the run
// would stop. An entry whose file a later one writes again, two entries of
// one name or of two spellings of one file, is superseded.
std::vector<Row> rows_of(const ArchiveDirectory& directory, const ArchiveReader& archive,
                         OutputDirectory& folder)
{
    std::vector<Row> rows;
    Outcome stop = Outcome::done;
    for (const DirectoryEntry& entry : directory.entries()) {
        rows.push_back(stop == Outcome::done
                           ? std::visit(RowOf{entry, archive, folder},
                                        plan_entry(directory.header, entry, archive.size()))
                           : Row{Column::not_reached, decode_name(entry_name(entry)).shown});
        if (stop == Outcome::done) {
            stop = rows.back().stop;
        }
    }
    std::set<SystemName> written_later;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if ((row->what == Column::extract || row->what == Column::replace) &&
            !written_later.insert(name_key(folder.rules(), row->file)).second) {
            row->what = Column::superseded;
        }
    }
    return rows;
}

} // namespace

Outcome run_listing(const Places& places, bool keep_old_files)
{
    start_text_output();
    const ArchiveReader archive(places.archive);
    ArchiveDirectory directory;
    Result read = enter_places(archive, places);
    if (read.outcome == Outcome::done) {
        read = archive.read_directory(directory);
    }
    if (read.outcome != Outcome::done) {
        write_reason_line(places, read);
        say(read.outcome);
        return read.outcome;
    }
    // Where the system does not tell whether names that differ only in
    // letter case are one file, they are taken as one, as on the FUSE drivers
    // of exFAT and NTFS, and a row that would read otherwise if they were two
    // says so.
    OutputRules rules = rules_here(archive_names(archive, places), keep_old_files);
    const bool case_unknown = rules.folder.letter_case == LetterCase::unknown;
    if (case_unknown) {
        rules.folder.letter_case = LetterCase::insensitive;
    }
    const auto look = [rules](const SystemName& name) { return look_at_name(rules, name); };
    OutputDirectory folder(rules, look);
    std::vector<Row> rows = rows_of(directory, archive, folder);
    if (case_unknown) {
        rules.folder.letter_case = LetterCase::sensitive;
        OutputDirectory distinct(rules, look);
        const std::vector<Row> if_distinct = rows_of(directory, archive, distinct);
        for (std::size_t at = 0; at < rows.size(); ++at) {
            rows[at].depends_on_case =
                rows[at].what != if_distinct[at].what || rows[at].reason != if_distinct[at].reason;
        }
    }
    Outcome stop = Outcome::done;
    for (const Row& row : rows) {
        if (stop == Outcome::done) {
            stop = row.stop;
        }
    }
    write_row("what", "size", "position", "name");
    Tally tally;
    std::size_t at = 0;
    for (const DirectoryEntry& entry : directory.entries()) {
        write_entry(directory.header, entry, rows[at++], tally);
    }
    const unsigned entries = directory.header.entry_count;
    // What the rows marked ? depend on, which the system does not tell.
    std::string unknowns;
    if (case_unknown) {
        unknowns += "; whether letter case tells names apart here is not known";
    }
    if (std::any_of(rows.begin(), rows.end(),
                    [](const Row& row) { return row.depends_on_modes; })) {
        unknowns += "; the mode that this disk gives a new file is not known";
    }
    char summary[400];
    std::snprintf(summary, sizeof summary,
                  "%u %s: %u to extract, %u to replace, %u unchanged, %u superseded, %llu bytes "
                  "to write; "
                  "%u kept, %u not selected, %u refused, %u damaged, %u not reached%s\n",
                  entries, entries == 1 ? "entry" : "entries", tally[Column::extract],
                  tally[Column::replace], tally[Column::unchanged], tally[Column::superseded],
                  tally.bytes, tally[Column::keep], tally[Column::skip], tally[Column::refused],
                  tally[Column::damaged], tally[Column::not_reached], unknowns.c_str());
    write_text(summary);
    return stop;
}

} // namespace zema
