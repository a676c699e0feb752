#pragma once

// The few file operations that differ between Windows and POSIX.

#include "extractor/text.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace zema {

// A file open for reading at any position, with its size when it was
// opened. Closed when this goes.
struct InputFile {
    int descriptor; // below 0 when nothing is open
    std::uint64_t size;

    explicit InputFile(int descriptor = -1, std::uint64_t size = 0)
        : descriptor(descriptor), size(size)
    {
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool is_open() const { return descriptor >= 0; }
};

// Opens a regular file, or a link to one, for reading. Anything else is not
// opened: on POSIX a FIFO, a socket, a device or a directory (a FIFO is
// opened without blocking, so that its type can be seen before any read
// waits for a writer); on Windows a directory.
InputFile open_input_file(const char* name);

enum class ReadResult {
    done,       // every byte asked for
    short_read, // the file ended first: it is shorter than it was
    failed,     // the system reported an error
};

// Reads into.size() bytes from the position in the file, which stays where
// it was: one call, unless the system gives fewer bytes than asked.
ReadResult read_at(const InputFile& file, std::uint64_t position, std::span<std::uint8_t> into);

// A file created for binary writing only if nothing has its name yet: not a
// file, a directory, a FIFO, nor a link, even one that points nowhere.
struct NewFile {
    std::FILE* file; // null when it could not be created
    bool name_taken; // it failed because something has the name
};
NewFile create_new_file(const SystemName& name);

// Whether this process may write what has the name, and so may replace it.
// A link counts as itself, not as what it points to. On Windows, never what
// the name reaches under another name of its own, such as the long name of
// which it is the 8.3 short name: the run would write a file that its line
// does not name.
bool may_replace(const SystemName& name);

// Moves the file from over the name to in one step, replacing whatever is
// there but a directory. A link at to is replaced, never followed.
bool replace_file(const SystemName& from, const SystemName& to);

// Removes the file of that name; true when it is gone.
bool remove_file(const SystemName& name);

// True when the stream goes to a terminal (a console on Windows).
bool is_terminal(std::FILE* file);

} // namespace zema
