#include "extractor/run.h"

#include "extractor/entry_name.h"
#include "extractor/entry_plan.h"
#include "extractor/exit_status.h"
#include "extractor/file_io.h"
#include "extractor/messages.h"
#include "extractor/output_file.h"

#include <cstdlib>
#include <memory>
#include <span>

namespace zema {

namespace {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
using HeapBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

// Allocates exactly size bytes. Zero bytes need no memory, so that request
// succeeds whatever the heap answers to it.
bool allocate(std::size_t size, HeapBytes& bytes)
{
    bytes.reset(size == 0 ? nullptr : static_cast<std::uint8_t*>(std::malloc(size)));
    return size == 0 || bytes != nullptr;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The archive's stream buffer, sized here: the C library would otherwise pick
// a small one after an extra fstat, whatever size setvbuf were given.
constexpr std::size_t archive_buffer_size = 256 * 1024;
char archive_buffer[archive_buffer_size];

// A short gap ahead of the stream, such as the data of an entry that is not
// extracted, is read past rather than sought over: the C library's seek asks
// the system for the file position even when the target is already in the
// stream buffer, and that call costs more than copying a few KiB.
constexpr std::size_t skip_buffer_size = 16 * 1024;
std::uint8_t skip_buffer[skip_buffer_size];

bool move_to(ArchiveStream& archive, std::uint64_t position)
{
    if (position > archive.position && position - archive.position <= skip_buffer_size) {
        const std::size_t gap = position - archive.position;
        if (std::fread(skip_buffer, 1, gap, archive.file) != gap) {
            return false;
        }
    } else if (!seek_to(archive.file, position)) {
        return false;
    }
    archive.position = position;
    return true;
}

// Reads the extent's bytes, moving the stream only when it does not already
// stand at them. False when the file gives fewer bytes than its size promised.
bool read_extent(ArchiveStream& archive, FileExtent extent, std::uint8_t* into)
{
    if (extent.length == 0) {
        return true;
    }
    if (archive.position != extent.offset && !move_to(archive, extent.offset)) {
        return false;
    }
    const std::size_t read = std::fread(into, 1, extent.length, archive.file);
    archive.position += read;
    return read == extent.length;
}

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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archive_file_name, "rb"));
    const std::optional<std::uint64_t> size = file ? archive_file_size(file.get()) : std::nullopt;
    if (!size) {
        return report(message_archive_missing, exit_archive_missing);
    }
    std::setvbuf(file.get(), archive_buffer, _IOFBF, archive_buffer_size);
    ArchiveStream archive{file.get(), *size, 0};

    std::uint8_t header_bytes[header_size];
    if (!holds_header(archive.size) || !read_extent(archive, {0, header_size}, header_bytes)) {
        return report(message_archive_damaged, exit_archive_damaged);
    }
    const ArchiveHeader header = decode_header(header_bytes);

    const FileExtent directory_bytes = directory_extent(header);
    HeapBytes directory_buffer;
    if (!allocate(directory_bytes.length, directory_buffer)) {
        return report(message_out_of_memory, exit_out_of_memory);
    }
    if (!holds_directory(header, archive.size) ||
        !read_extent(archive, directory_bytes, directory_buffer.get())) {
        return report(message_archive_damaged, exit_archive_damaged);
    }
    const std::span<std::uint8_t> directory(directory_buffer.get(), directory_bytes.length);
    unscramble_directory(directory, header.rotate_count, header.xor_start);

    for (std::size_t offset = 0; offset < directory.size(); offset += record_size) {
        const DirectoryEntry entry = decode_entry(directory.subspan(offset).first<record_size>());
        const EntryPlan plan = plan_entry(header, entry, archive.size);
        if (plan.action == EntryAction::skip) {
            continue;
        }
        if (const int status = extract_entry(archive, plan, entry); status != exit_done) {
            return status;
        }
    }
    directory_buffer.reset();
    file.reset();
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
