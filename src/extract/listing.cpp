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

// The "what" column of an entry's line, counted in the tally.
struct WhatColumn {
    Tally& tally;

    std::string operator()(const SkipEntry&) const
    {
        ++tally.not_selected;
        return "skip";
    }
    std::string operator()(const ExtractEntry&) const
    {
        ++tally.extracted;
        return "extract";
    }
    std::string operator()(const DamagedEntry&) const
    {
        ++tally.damaged;
        return "damaged";
    }
    std::string operator()(const RefusedEntry& entry) const
    {
        ++tally.refused;
        return "refused:" + std::string(refusal_name(entry.reason));
    }
};

// A name that is not selected is not planned, but is shown all the same.
std::string shown_name(const DirectoryEntry& entry, const EntryPlan& plan)
{
    return std::visit(
        [&entry](const auto& planned) -> std::string {
            if constexpr (requires { planned.shown; }) {
                return planned.shown;
            } else {
                return decode_name(entry_name(entry)).shown;
            }
        },
        plan);
}

void list_entry(const ArchiveHeader& header, const DirectoryEntry& entry, const EntryPlan& plan,
                Tally& tally)
{
    const std::string what = std::visit(WhatColumn{tally}, plan);
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-20s %5u %10lu  ", what.c_str(),
                  static_cast<unsigned>(entry.data_size),
                  static_cast<unsigned long>(data_position(header, entry)));
    write_text(columns + shown_name(entry, plan) + "\n");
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
