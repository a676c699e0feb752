#include "listing.h"

#include "archive_reader.h"
#include "entry_name.h"
#include "entry_plan.h"
#include "exit_status.h"
#include "run.h"
#include "text.h"

#include <cstdio>
#include <span>
#include <string>

namespace zema {

namespace {

struct Tally {
    unsigned extracted = 0;
    unsigned not_selected = 0;
    unsigned refused = 0;
    unsigned damaged = 0;
};

std::string what_column(const EntryPlan& plan, Tally& tally)
{
    switch (plan.action) {
    case EntryAction::extract:
        ++tally.extracted;
        return "extract";
    case EntryAction::skip:
        ++tally.not_selected;
        return "skip";
    case EntryAction::report_damage:
        ++tally.damaged;
        return "damaged";
    case EntryAction::refuse_name:
        ++tally.refused;
        return "refused:" + std::string(refusal_name(plan.refusal));
    }
    return "";
}

void list_entry(const ArchiveHeader& header, const DirectoryEntry& entry, const EntryPlan& plan,
                Tally& tally)
{
    const std::string what = what_column(plan, tally);
    // A name that is not selected is not planned, but is shown all the same.
    const std::string shown =
        plan.action == EntryAction::skip ? decode_name(entry_name(entry)).shown : plan.shown;
    char columns[64];
    std::snprintf(columns, sizeof columns, "%-20s %5u %10lu  ", what.c_str(),
                  static_cast<unsigned>(entry.data_size),
                  static_cast<unsigned long>(data_position(header, entry)));
    write_text(columns + shown + "\n");
}

} // namespace

int run_listing()
{
    start_text_output();
    const InputFile archive = open_input_file(archive_file_name);
    ArchiveDirectory directory;
    if (const int status = read_archive_directory(archive, directory); status != exit_done) {
        return status;
    }
    Tally tally;
    const std::span<const std::uint8_t> records = directory.records();
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        list_entry(directory.header, entry, plan_entry(directory.header, entry, archive.size),
                   tally);
    }
    const unsigned entries = directory.header.entry_count;
    char summary[128];
    std::snprintf(summary, sizeof summary,
                  "%u %s: %u to extract, %u not selected, %u refused, %u damaged\n", entries,
                  entries == 1 ? "entry" : "entries", tally.extracted, tally.not_selected,
                  tally.refused, tally.damaged);
    write_text(summary);
    return tally.damaged > 0 ? exit_archive_damaged : exit_done;
}

} // namespace zema
