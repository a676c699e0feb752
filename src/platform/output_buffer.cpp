/*
 * Drains a buffer to standard output piece by piece: flush_output_buffer_held hands the unwritten
 * range to write_out_waiting, which waits, writes one piece cut by next_part and moves start on by
 * the count the write reports, so that a short write resumes at the first byte left.
 */
#include "output_buffer.h"

namespace zema {

std::size_t next_part(const char* bytes, std::size_t size, std::size_t part)
{
    if (size <= part) {
        return size;
    }
    for (std::size_t end = part; end > 0; --end) {
        if (bytes[end - 1] == '\n') {
            return end;
        }
    }
    return part;
}

std::error_code write_out_waiting(const char* bytes, std::atomic<std::size_t>& start,
                                  std::size_t end, std::size_t part)
{
    while (start.load() < end) {
        if (const OutputStep waited = wait_for_output(); waited.again) {
            continue;
        } else if (waited.error) {
            return waited.error;
        }
        const std::size_t at = start.load();
        const OutputStep wrote = write_output(bytes + at, next_part(bytes + at, end - at, part));
        if (wrote.again) {
            continue;
        }
        if (wrote.error) {
            return wrote.error;
        }
        start.store(at + wrote.written);
    }
    return {};
}

void flush_output_buffer_held(OutputBuffer& buffer)
{
    if (buffer.start.load() < buffer.end.load() && !buffer.error) {
        buffer.error =
            write_out_waiting(buffer.bytes, buffer.start, buffer.end.load(), buffer.part);
    }
    // end goes to 0 before start, so that the range reads as empty in between; the other order
    // would for a moment offer again bytes already written.
    buffer.end.store(0);
    buffer.start.store(0);
}

} // namespace zema
