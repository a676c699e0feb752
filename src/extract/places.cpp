#include "places.h"

#include "archive_reader.h"
#include "decision.h"
#include "file_io.h"
#include "paths.h"
#include "text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zema {

// Built in a buffer on the stack, so that a run out of memory can say why
// too; a longer line is cut.
void write_reason_line(const Places& places, const Result& result)
{
    if (result.step == Step::none) {
        return;
    }
    char line[8192];
    std::size_t size = 0;
    const auto add = [&](std::string_view words) {
        const std::size_t taken = std::min(words.size(), sizeof line - size);
        std::copy_n(words.data(), taken, line + size);
        size += taken;
    };
    std::string storage;
    const std::string_view entry = utf8_of_output(result.entry.text(), storage);
    const std::string_view folder = places.shown_folder;
    add("zema-extract: ");
    if (result.outcome == Outcome::no_output_folder) {
        add(folder);
    } else if (result.step == Step::open || result.step == Step::read) {
        add(places.shown_archive);
    } else {
        if (!folder.empty()) {
            add(folder);
            if (!ends_directory(folder)) {
                add(is_windows ? "\\" : "/");
            }
        }
        add(entry);
    }
    add(": cannot ");
    add(step_name(result.step));
    add(": ");
    if (result.step == Step::read && !entry.empty()) {
        add(entry);
        add(": ");
    }
    add(result.detail.words());
    if (result.reason && !result.detail.words().empty()) {
        add(": ");
    }
    write_error_line(std::string_view(line, size), result.reason);
}

Places places_of(const std::optional<std::string>& archive,
                 const std::optional<std::string>& folder)
{
    Places places{path_in_directory(SystemName(), archive_file_name), {}, archive_file_name, {}};
    if (archive) {
        places.archive = system_path(*archive);
        if (is_directory(places.archive)) {
            places.folder = places.archive;
            places.archive = path_in_directory(places.folder, archive_file_name);
            places.shown_folder = *archive;
            places.shown_archive = path_in_directory(*archive, archive_file_name);
        } else {
            places.folder = directory_of(places.archive);
            places.shown_folder = directory_of(*archive);
            places.shown_archive = *archive;
        }
    }
    if (folder) {
        places.folder = system_path(*folder);
        places.shown_folder = *folder;
    }
    return places;
}

Result enter_places(const ArchiveReader& archive, const Places& places)
{
    if (!archive.is_open()) {
        return {Outcome::archive_missing, Step::open, archive.error()};
    }
    // The current folder is entered too: on Windows that holds it open and
    // names its files from its final path, as for a folder given.
    const SystemName folder = places.folder.empty() ? SystemName(1, '.') : places.folder;
    if (const std::error_code error = enter_directory(folder)) {
        return {Outcome::no_output_folder, Step::open, error};
    }
    return Outcome::done;
}

// The archive's identity tells it at its name here. A file system that
// gives no identity leaves the paths to tell: the archive lies here when
// the folder the run writes in is the one that the archive's path names.
ArchiveNames archive_names(const ArchiveReader& archive, const Places& places)
{
    const SystemName name = places.archive.substr(directory_of(places.archive).size());
    const bool here =
        archive.identity() == FileIdentity{}
            ? directory_key(places.folder) == directory_key(directory_of(places.archive))
            : file_status(name).identity == archive.identity();
    return {archive.identity(), name, here ? name : SystemName()};
}

} // namespace zema
