#include "extractor/output_file.h"

#include "archive/format.h"
#include "extractor/file_io.h"

#include <cstdio>

namespace zema {

namespace {

// Never an entry's own file: ASCII and longer than a name field, while a name
// that Linux decodes from code page 932 holds characters beyond ASCII. A run
// killed between creating and moving it leaves it behind.
constexpr char temporary_name_format[] = ".zema-extract-%u.tmp";
constexpr std::size_t temporary_name_size = sizeof ".zema-extract-4294967295.tmp";
static_assert(sizeof ".zema-extract-0.tmp" - 1 > record_name_size);

// Tried in turn when a name is taken, by an earlier run's leftover or by a
// run beside this one.
constexpr unsigned temporary_attempts = 100;

// The stream is unbuffered: the data goes to the system in one write, not
// copied through a stream buffer first. Closing can be the first to see a
// full disk.
bool write_and_close(std::FILE* file, std::span<const std::uint8_t> data)
{
    std::setvbuf(file, nullptr, _IONBF, 0);
    const bool written =
        data.empty() || std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

struct TemporaryFile {
    std::FILE* file;
    SystemName name;
};

// The last number that gave a free name: after a move it is free again, so
// a run replaces every file under the same temporary name.
unsigned temporary_number = 0;

bool create_temporary(TemporaryFile& temporary)
{
    for (unsigned attempt = 0; attempt < temporary_attempts; ++attempt) {
        const unsigned number = temporary_number + attempt;
        char name[temporary_name_size];
        const int size = std::snprintf(name, sizeof name, temporary_name_format, number);
        temporary.name.assign(name, name + size); // ASCII: the same characters in any form
        const NewFile created = create_new_file(temporary.name);
        if (created.file != nullptr) {
            temporary.file = created.file;
            temporary_number = number;
            return true;
        }
        if (!created.name_taken) {
            return false;
        }
    }
    return false;
}

OutputResult replace_existing(const SystemName& name, std::span<const std::uint8_t> data)
{
    if (!may_replace(name)) {
        return OutputResult::not_created;
    }
    TemporaryFile temporary;
    if (!create_temporary(temporary)) {
        return OutputResult::not_created;
    }
    if (!write_and_close(temporary.file, data)) {
        remove_file(temporary.name);
        return OutputResult::not_written;
    }
    if (!replace_file(temporary.name, name)) {
        remove_file(temporary.name);
        return OutputResult::not_created;
    }
    return OutputResult::written;
}

} // namespace

OutputResult write_output_file(const SystemName& name, std::span<const std::uint8_t> data)
{
    const NewFile created = create_new_file(name);
    if (created.file == nullptr) {
        return created.name_taken ? replace_existing(name, data) : OutputResult::not_created;
    }
    if (!write_and_close(created.file, data)) {
        remove_file(name);
        return OutputResult::not_written;
    }
    return OutputResult::written;
}

} // namespace zema
