#pragma once

// Standard output's buffer of the program's own, the same on POSIX and
// Windows: text to a file or a pipe goes out in writes of it, which the
// interrupt clean-up writes out too. Its writes are made of two calls that
// posix/text.cpp and windows/text.cpp give, wait_for_output and
// write_output, and everything here runs while the run's thread holds
// standard output apart from the clean-up: on POSIX with every signal
// blocked, on Windows with the output lock, which write_output lets go
// while it writes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace zema {

struct OutputBuffer {
    char bytes[64 * 1024];
    // The bytes from start to end are not written yet.
    std::atomic<std::size_t> start{0};
    std::atomic<std::size_t> end{0};
    // The most bytes of one write: where standard output may block, a
    // write is of whole lines that it takes at once and whole, so that a
    // write cut short leaves no line half out.
    std::size_t part = SIZE_MAX;
    std::error_code error; // of the first write that failed
};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// What a wait or a write came to: the bytes written, or the error, or
// that it is to be made again.
struct OutputStep {
    std::size_t written = 0;
    std::error_code error = {};
    bool again = false;
};

// Waits until standard output takes bytes: on POSIX, where it may block,
// a ppoll that lets in the signals open before they were all blocked; on
// Windows nothing.
OutputStep wait_for_output();

// One write of the bytes to standard output.
OutputStep write_output(const char* bytes, std::size_t size);

// The bytes of the next write, from the start of size bytes: all of them
// up to part bytes, else the whole lines of the first part bytes, or those
// part bytes when they hold no line end.
std::size_t next_part(const char* bytes, std::size_t size, std::size_t part);

// The bytes from start to end, in writes of next_part, each once
// standard output takes bytes, start moved past what went out. The first
// error ends it.
std::error_code write_out_waiting(const char* bytes, std::atomic<std::size_t>& start,
                                  std::size_t end, std::size_t part);

// Writes out what the buffer holds, unless a write failed before, and
// empties it.
void flush_output_buffer_held(OutputBuffer& buffer);

} // namespace zema
