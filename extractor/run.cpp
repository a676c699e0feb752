#include "extractor/run.h"

#include "extractor/archive_reader.h"
#include "extractor/entry_plan.h"
#include "extractor/exit_status.h"
#include "extractor/file_io.h"
#include "extractor/messages.h"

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

// Writes the bytes to a new or truncated file of that name. The stream is
// unbuffered: the data goes to the system in one write, not copied through a
// stream buffer first. A file that could not be written in full is removed.
int write_file(const char* name, std::span<const std::uint8_t> data)
{
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        return exit_cannot_write;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Closing can be the first to see a full disk.
    written = std::fclose(file) == 0 && written;
    if (!written) {
        std::remove(name);
        return report(message_write_failed, exit_cannot_write);
    }
    return exit_done;
}

} // namespace

int extract_entry(ArchiveStream& archive, const EntryPlan& plan, const DirectoryEntry& entry)
{
    const char* name = entry.name.data();
    std::printf(message_extract_format, name);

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
    if (plan.action == EntryAction::refuse_name) {
        return exit_cannot_write;
    }
    return write_file(name, {buffer.get(), entry.data_size});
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

} // namespace zema
