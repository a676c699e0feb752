#pragma once

// The few file operations that differ between Windows and POSIX.

#include <cstdint>
#include <cstdio>
#include <optional>

namespace zema {

// The size of the open file, or nothing when it is a directory: POSIX lets
// fopen open a directory for reading, Windows does not, and both should
// treat it as an archive that cannot be opened.
std::optional<std::uint64_t> archive_file_size(std::FILE* file);

// A seek from the start of the file that reaches the whole 32-bit range of
// data positions, beyond the 2 GiB of a 32-bit long.
bool seek_to(std::FILE* file, std::uint64_t position);

// A file created for binary writing only if nothing has its name yet: not a
// file, a directory, a FIFO, nor a link, even one that points nowhere.
struct NewFile {
    std::FILE* file; // null when it could not be created
    bool name_taken; // it failed because something has the name
};
NewFile create_new_file(const char* name);

// Whether this process may write what has the name, and so may replace it.
// A link counts as itself, not as what it points to.
bool may_replace(const char* name);

// Moves the file from over the name to in one step, replacing whatever is
// there but a directory. A link at to is replaced, never followed.
bool replace_file(const char* from, const char* to);

// A new stream for reading the same open file, on which nothing has been done
// yet, so that its buffering can still be set; its position is not defined.
// Null when none can be had.
std::FILE* reopen_stream(std::FILE* file);

// True when the stream goes to a terminal (a console on Windows).
bool is_terminal(std::FILE* file);

} // namespace zema
