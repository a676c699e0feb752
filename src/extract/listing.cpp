#include "listing.h"

#include "archive_reader.h"
#include "entry_name.h"
#include "entry_plan.h"
#include "run.h"
#include "text.h"

#include <cstdio>
#include <string>
#include <variant>

namespace zema {

namespace {

struct Tally {
    unsigned extracted = 0;
    unsigned not_selected = 0;
    unsigned refused = 0;
    unsigned damaged = 0;
};

// An entry's line: its "what" column, counted in the tally, and its name as
// shown.
struct Row {
    std::string what;
    std::string shown;
};

struct RowOf {
    const DirectoryEntry& entry;
    Tally& tally;

    // A name that is not selected is not planned, but is shown all the same.
    Row operator()(const SkipEntry&) const
    {
        ++tally.not_selected;
        return {"skip", decode_name(entry_name(entry)).shown};
    }
    Row operator()(const ExtractEntry& planned) const
    {
        ++tally.extracted;
        return {"extract", planned.shown};
    }
    Row operator()(const DamagedEntry& planned) const
    {
        ++tally.damaged;
        return {"damaged", planned.shown};
    }
    Row operator()(const RefusedEntry& planned) const
    {
        ++tally.refused;
        return {"refused:" + std::string(refusal_name(planned.reason)), planned.shown};
    }
};

void list_entry(const ArchiveHeader& header, const DirectoryEntry& entry, const EntryPlan& plan,
                Tally& tally)
{
    const Row row = std::visit(RowOf{entry, tally}, plan);
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-20s %5u %10lu  ", row.what.c_str(),
                  static_cast<unsigned>(entry.data_size),
                  static_cast<unsigned long>(data_position(header, entry)));
    write_text(columns + row.shown + "\n");
}

} // namespace

Outcome run_listing()
{
    start_text_output();
    const ArchiveReader archive(archive_file_name);
    ArchiveDirectory directory;
    if (const Outcome read = archive.read_directory(directory); read != Outcome::done) {
        say(read);
        return read;
    }
    Tally tally;
    for (const DirectoryEntry& entry : directory.entries()) {
        list_entry(directory.header, entry, plan_entry(directory.header, entry, archive.size()),
                   tally);
    }
    const unsigned entries = directory.header.entry_count;
    char summary[128];
    std::snprintf(summary, sizeof summary,
                  "%u %s: %u to extract, %u not selected, %u refused, %u damaged\n", entries,
                  entries == 1 ? "entry" : "entries", tally.extracted, tally.not_selected,
                  tally.refused, tally.damaged);
    write_text(summary);
    return tally.damaged > 0 ? Outcome::archive_damaged : Outcome::done;
}

} // namespace zema
