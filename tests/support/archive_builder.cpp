/*
 * Turns a layout into archive bytes: a four-byte header, an encoded directory of 20 bytes per
 * record, then the data as given. sequential_layout works out offsets and sizes from real entries,
 * while build_archive writes whatever numbers the records hold, so a test can also describe a
 * directory that does not fit its data. Too many records, a rotate count above 8 or a name over 14
 * bytes aborts the process.
 */
#include "archive_builder.h"

#include <cstdlib>

namespace zema::test {

namespace {

std::uint8_t rotate_left(std::uint8_t byte, unsigned count)
{
    if (count == 0 || count == 8) {
        return byte;
    }
    return static_cast<std::uint8_t>((byte << count) | (byte >> (8 - count)));
}

void append_little_endian(Bytes& out, std::uint32_t value, int width)
{
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

Bytes bytes_of(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes build_archive(const ArchiveLayout& layout)
{
    if (layout.rotate_count > 8 || layout.records.size() > 0xFFFF) {
        std::abort();
    }
    Bytes directory;
    for (const TestRecord& record : layout.records) {
        if (record.name.size() > 14) {
            std::abort();
        }
        Bytes field = bytes_of(record.name);
        // A 14-byte name has no room for a NUL. "A.M86" becomes its 5 bytes, a NUL and eight '#'.
        if (field.size() < 14) {
            field.push_back(0);
        }
        while (field.size() < 14) {
            field.push_back('#');
        }
        directory.insert(directory.end(), field.begin(), field.end());
        append_little_endian(directory, record.data_offset, 4);
        append_little_endian(directory, record.data_size, 2);
    }

    Bytes file;
    append_little_endian(file, static_cast<std::uint32_t>(layout.records.size()), 2);
    file.push_back(layout.rotate_count);
    file.push_back(layout.xor_start);
    // The key goes up by one per directory byte and wraps from 0xFF to 0. Each byte is XORed
    // before it is rotated, so a reader must rotate back first: 'A' (0x41) with key 0xF0 gives
    // 0xB1, rotated by 3 0x8D.
    std::uint8_t key = layout.xor_start;
    for (std::uint8_t plain : directory) {
        file.push_back(rotate_left(static_cast<std::uint8_t>(plain ^ key), layout.rotate_count));
        ++key;
    }
    file.insert(file.end(), layout.data.begin(), layout.data.end());
    return file;
}

ArchiveLayout sequential_layout(const std::vector<std::pair<std::string, Bytes>>& entries,
                                std::uint8_t rotate_count, std::uint8_t xor_start)
{
    ArchiveLayout layout;
    layout.rotate_count = rotate_count;
    layout.xor_start = xor_start;
    for (const auto& [name, data] : entries) {
        layout.records.push_back({name, static_cast<std::uint32_t>(layout.data.size()),
                                  static_cast<std::uint16_t>(data.size())});
        layout.data.insert(layout.data.end(), data.begin(), data.end());
    }
    return layout;
}

} // namespace zema::test
