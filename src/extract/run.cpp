#include "run.h"

#include "archive_reader.h"
#include "decision.h"
#include "entry_plan.h"
#include "file_io.h"
#include "heap_bytes.h"
#include "output_file.h"
#include "text.h"

#include <string>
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

// What one entry's plan comes to.
struct EntryExtraction {
    const ArchiveReader& archive;
    OutputFolder& folder;

    Outcome read(FileExtent extent, HeapBytes& data) const
    {
        if (!data.allocate(static_cast<std::size_t>(extent.length))) {
            return Outcome::no_memory_for_entry;
        }
        return archive.read(extent, data.span());
    }

    Outcome operator()(const SkipEntry&) const { return Outcome::done; }

    Outcome operator()(const DamagedEntry& entry) const
    {
        announce(entry.shown);
        return Outcome::archive_damaged;
    }

    // Its data is read all the same, so that an archive that is damaged
    // there says so first.
    Outcome operator()(const RefusedEntry& entry) const
    {
        announce(entry.shown);
        HeapBytes data;
        if (const Outcome read_data = read(entry.data, data); read_data != Outcome::done) {
            return read_data;
        }
        return outcome_of(entry.reason);
    }

    // A file that is kept is passed over in silence. A refused one ends the
    // run after its data is read, as for a refused name.
    Outcome operator()(const ExtractEntry& entry) const
    {
        const OutputDecision decision = folder.decide(entry.file);
        if (decision.action == OutputAction::keep) {
            return Outcome::done;
        }
        announce(entry.shown);
        HeapBytes data;
        if (const Outcome read_data = read(entry.data, data); read_data != Outcome::done) {
            return read_data;
        }
        if (decision.action == OutputAction::refuse) {
            return Outcome::cannot_create;
        }
        const Outcome written = write_output_file(entry.file, data.span());
        if (written == Outcome::done) {
            folder.wrote(entry.file);
        }
        return written;
    }
};

// The archive and its directory are released on return, before the run's
// last line.
Outcome extract_archive(const Places& places, bool keep_old_files)
{
    const ArchiveReader archive(places.archive);
    if (const Outcome entered = enter_places(archive, places); entered != Outcome::done) {
        return entered;
    }
    ArchiveDirectory directory;
    if (const Outcome read = archive.read_directory(directory); read != Outcome::done) {
        return read;
    }
    OutputFolder folder(archive.identity(), keep_old_files);
    for (const DirectoryEntry& entry : directory.entries()) {
        const EntryPlan plan = plan_entry(directory.header, entry, archive.size());
        if (const Outcome extracted = std::visit(EntryExtraction{archive, folder}, plan);
            extracted != Outcome::done) {
            return extracted;
        }
    }
    return Outcome::done;
}

} // namespace

Places places_of(const std::optional<std::string>& archive,
                 const std::optional<std::string>& folder)
{
    Places places{path_in_folder({}, archive_file_name), {}};
    if (archive) {
        places.archive = system_path(*archive);
        if (is_folder(places.archive)) {
            places.folder = places.archive;
            places.archive = path_in_folder(places.folder, archive_file_name);
        } else {
            places.folder = folder_of(places.archive);
        }
    }
    if (folder) {
        places.folder = system_path(*folder);
    }
    return places;
}

Outcome enter_places(const ArchiveReader& archive, const Places& places)
{
    if (!archive.is_open()) {
        return Outcome::archive_missing;
    }
    if (!places.folder.empty() && enter_folder(places.folder)) {
        return Outcome::no_output_folder;
    }
    return Outcome::done;
}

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
