#include "extractor/run.h"

#include "extractor/archive_reader.h"
#include "extractor/entry_name.h"
#include "extractor/entry_plan.h"
#include "extractor/exit_status.h"
#include "extractor/file_io.h"
#include "extractor/messages.h"
#include "extractor/output_file.h"

#include <span>
#include <utility>

namespace zema {

namespace {

// Standard output to a file or a pipe goes out in writes of this buffer
// rather than of the C library's 4 KiB; to a terminal it stays line by line.
char output_buffer[64 * 1024];

int report(const char* message, int status)
{
    std::fputs(message, stdout);
    return status;
}

} // namespace

int extract_entry(ArchiveStream& archive, const EntryPlan& plan, const DirectoryEntry& entry)
{
    const NameText name = name_text(entry_name(entry));
    std::printf(message_extract_format, name.shown);

    if (plan.action == EntryAction::report_damage) {
        return report(message_archive_damaged, exit_archive_damaged);
    }
    HeapBytes buffer;
    if (!allocate(entry.data_size, buffer)) {
        return exit_out_of_memory;
    }
    if (!read_extent(archive, plan.data, buffer.get())) {
        return report(message_archive_damaged, exit_archive_damaged);
    }
    if (plan.action == EntryAction::refuse_name || !name.creatable) {
        return exit_cannot_write;
    }
    switch (write_output_file(name.file, {buffer.get(), entry.data_size})) {
    case OutputResult::written:
        return exit_done;
    case OutputResult::not_created:
        return exit_cannot_write;
    case OutputResult::not_written:
        return report(message_write_failed, exit_cannot_write);
    }
    return exit_cannot_write;
}

int run_extraction()
{
    if (!is_terminal(stdout)) {
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    }
    StreamHandle file(std::fopen(archive_file_name, "rb"));
    const std::optional<std::uint64_t> size = file ? archive_file_size(file.get()) : std::nullopt;
    if (!size) {
        return report(message_archive_missing, exit_archive_missing);
    }
    ArchiveStream archive = start_reading(std::move(file), *size);
    ArchiveDirectory directory;
    switch (read_directory(archive, directory)) {
    case DirectoryRead::done:
        break;
    case DirectoryRead::out_of_memory:
        return report(message_out_of_memory, exit_out_of_memory);
    case DirectoryRead::damaged:
        return report(message_archive_damaged, exit_archive_damaged);
    }
    prepare_data_reading(archive, directory);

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
    directory.bytes.reset();
    archive.file.reset();
    std::fputs(message_done, stdout);
    return exit_done;
}

// Standard output keeps an error mark from the first write that fails, and
// the last lines are still in its buffer: a run whose lines were lost has not
// succeeded, though its files are complete.
int with_output_checked(int status)
{
    const bool output_written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return status == exit_done && !output_written ? exit_output_lost : status;
}

} // namespace zema
