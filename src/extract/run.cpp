#include "run.h"

#include "archive_reader.h"
#include "entry_plan.h"
#include "exit_status.h"
#include "file_io.h"
#include "messages.h"
#include "output_file.h"
#include "text.h"

#include <span>
#include <string>

namespace zema {

namespace {

int report(const Message& message, int status)
{
    write_text(text_of(message));
    return status;
}

// The status a read of the archive ends the run with, and its message.
int read_status(ArchiveRead read)
{
    switch (read) {
    case ArchiveRead::done:
        return exit_done;
    case ArchiveRead::damaged:
        return report(message_archive_damaged, exit_archive_damaged);
    case ArchiveRead::unreadable:
        return report(message_archive_unreadable, exit_archive_unreadable);
    case ArchiveRead::out_of_memory:
        return report(message_out_of_memory, exit_out_of_memory);
    }
    return report(message_archive_unreadable, exit_archive_unreadable);
}

} // namespace

int read_archive_directory(const InputFile& archive, ArchiveDirectory& directory)
{
    if (!archive.is_open()) {
        return report(message_archive_missing, exit_archive_missing);
    }
    return read_status(read_directory(archive, directory));
}

int extract_entry(const InputFile& archive, const EntryPlan& plan, const DirectoryEntry& entry)
{
    std::string line = message_extract_prefix;
    line += plan.shown;
    line += '\n';
    write_text(line);

    if (plan.action == EntryAction::report_damage) {
        return report(message_archive_damaged, exit_archive_damaged);
    }
    HeapBytes buffer;
    if (!allocate(entry.data_size, buffer)) {
        return exit_out_of_memory;
    }
    if (const int status = read_status(read_extent(archive, plan.data, buffer.get()));
        status != exit_done) {
        return status;
    }
    if (plan.action == EntryAction::refuse_name) {
        // A name that cannot be decoded here is no fault of the archive's:
        // said, unlike a name that no file can have.
        return plan.refusal == NameRefusal::no_converter
                   ? report(message_names_not_converted, exit_cannot_write)
                   : exit_cannot_write;
    }
    switch (write_output_file(plan.file, {buffer.get(), entry.data_size})) {
    case OutputResult::written:
        return exit_done;
    case OutputResult::not_created:
        return exit_cannot_write;
    case OutputResult::not_written:
    case OutputResult::left_incomplete:
        return report(message_write_failed, exit_cannot_write);
    }
    return exit_cannot_write;
}

namespace {

// Gives exit_done once every record is handled, or the status the run must
// end with. The archive and its directory are released on return, before the
// run's last line.
int extract_archive()
{
    const InputFile archive = open_input_file(archive_file_name);
    ArchiveDirectory directory;
    if (const int status = read_archive_directory(archive, directory); status != exit_done) {
        return status;
    }
    const std::span<const std::uint8_t> records = directory.records();
    for (std::size_t offset = 0; offset < records.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(records.subspan(offset).first<record_size>());
        const EntryPlan plan = plan_entry(directory.header, entry, archive.size);
        if (plan.action == EntryAction::skip) {
            continue;
        }
        if (const int status = extract_entry(archive, plan, entry); status != exit_done) {
            return status;
        }
    }
    return exit_done;
}

} // namespace

int run_extraction()
{
    start_text_output();
    const int status = extract_archive();
    if (status == exit_done) {
        write_text(message_done);
    }
    return status;
}

// Standard output keeps an error mark from the first write that fails, and
// the last lines are still in its buffer: a run whose lines were lost has not
// succeeded, though its files are complete.
int with_output_checked(int status)
{
    const bool output_written = finish_text_output();
    return status == exit_done && !output_written ? exit_output_lost : status;
}

} // namespace zema
