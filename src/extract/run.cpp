#include "run.h"

#include "archive_reader.h"
#include "decision.h"
#include "entry_plan.h"
#include "file_io.h"
#include "heap_bytes.h"
#include "output_file.h"
#include "paths.h"
#include "text.h"

#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace zema {

namespace {

// Printed before anything of the entry is read or written, so that it
// stands even when the entry then fails.
void announce(const std::string& shown)
{
    std::string line = message_extract_prefix;
    line += shown;
    line += '\n';
    write_text(line);
}

// Where the data of a damaged entry lies, which is not within the archive.
Detail where_data_lies(const ArchiveHeader& header, const DirectoryEntry& entry,
                       std::uint64_t archive_size)
{
    const FileExtent directory = directory_extent(header);
    const std::uint64_t start = data_position(header, entry);
    if (start < directory.offset + directory.length) {
        return Detail()
            .add("its data starts at byte ")
            .add(start)
            .add(", before the end of the directory at byte ")
            .add(directory.offset + directory.length);
    }
    return past_the_end("its data", start + entry.data_size, archive_size);
}

// The "extract : " line's text of a planned entry, in the output encoding.
struct ShownOf {
    std::string_view operator()(const SkipEntry&) const { return {}; }
    template <typename Planned> std::string_view operator()(const Planned& entry) const
    {
        return entry.shown;
    }
};

// What one entry's plan comes to.
struct EntryExtraction {
    const ArchiveReader& archive;
    const ArchiveHeader& header;
    const DirectoryEntry& record;
    OutputFiles& outputs;

    Result read(FileExtent extent, HeapBytes& data) const
    {
        if (!data.allocate(static_cast<std::size_t>(extent.length))) {
            return {Outcome::no_memory_for_entry, Step::read,
                    std::make_error_code(std::errc::not_enough_memory)};
        }
        return archive.read(extent, data.span());
    }

    Result operator()(const SkipEntry&) const { return Outcome::done; }

    Result operator()(const DamagedEntry& entry) const
    {
        announce(entry.shown);
        return {Outcome::archive_damaged,
                Step::read,
                {},
                where_data_lies(header, record, archive.size())};
    }

    // Its data is read all the same, so that an archive that is damaged
    // there says so first.
    Result operator()(const RefusedEntry& entry) const
    {
        announce(entry.shown);
        HeapBytes data;
        if (Result read_data = read(entry.data, data); read_data.outcome != Outcome::done) {
            return read_data;
        }
        return refusal_result(entry.reason);
    }

    // A file that is kept is passed over in silence. A refused one ends the
    // run after its data is read, as for a refused name. A disk that folds
    // letter case is one that Windows reads too, and takes only the names
    // that Windows can open.
    Result operator()(const ExtractEntry& entry) const
    {
        if (entry.refused_on_windows && outputs.folds_letter_case()) {
            return (*this)(RefusedEntry{entry.data, entry.shown, *entry.refused_on_windows});
        }
        const EntryDecision decision = outputs.decide(entry.file);
        if (decision.action == OutputAction::keep) {
            return Outcome::done;
        }
        // A failure that names an entry already is an earlier entry's pending
        // rename's, where the run stops.
        if (decision.action == OutputAction::refuse && !decision.refusal.entry.empty()) {
            return decision.refusal;
        }
        announce(entry.shown);
        HeapBytes data;
        if (Result read_data = read(entry.data, data); read_data.outcome != Outcome::done) {
            return read_data;
        }
        if (decision.action == OutputAction::refuse) {
            return decision.refusal;
        }
        return outputs.write(entry.shown, data.span());
    }
};

// The archive and its directory are released on return, before the run's
// last line. What stops the run says why on standard error at once.
Outcome extract_archive(const Places& places, bool keep_old_files)
{
    const ArchiveReader archive(places.archive);
    if (const Result entered = enter_places(archive, places); entered.outcome != Outcome::done) {
        write_reason_line(places, entered);
        return entered.outcome;
    }
    ArchiveDirectory directory;
    if (const Result read = archive.read_directory(directory); read.outcome != Outcome::done) {
        write_reason_line(places, read);
        return read.outcome;
    }
    OutputFiles outputs(rules_here(archive_names(archive, places), keep_old_files));
    Result stopped = Outcome::done;
    for (const DirectoryEntry& entry : directory.entries()) {
        const EntryPlan plan = plan_entry(directory.header, entry, archive.size());
        stopped = std::visit(EntryExtraction{archive, directory.header, entry, outputs}, plan);
        if (stopped.outcome != Outcome::done) {
            if (stopped.entry.empty()) {
                stopped.entry = EntryText(std::visit(ShownOf{}, plan));
            }
            break;
        }
    }
    // The first failure in the run's order is told: the replacements that
    // wait are earlier entries than one that stops the run, and the folder's
    // flush follows the last renames.
    const Result renamed = outputs.make_renames();
    const Result flushed = outputs.flush_renames();
    const Result& first = renamed.outcome != Outcome::done   ? renamed
                          : stopped.outcome != Outcome::done ? stopped
                                                             : flushed;
    write_reason_line(places, first);
    return first.outcome;
}

} // namespace

Outcome run_extraction(const Places& places, bool keep_old_files)
{
    start_text_output();
    const Outcome outcome = extract_archive(places, keep_old_files);
    if (outcome == Outcome::done) {
        write_text(message_done);
    } else {
        say(outcome);
    }
    return outcome;
}

} // namespace zema
