#pragma once

// The few file operations that differ between Windows and POSIX.

#include "text.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#ifndef _WIN32
#include <sys/types.h>
#endif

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

// An output file this run holds open: a descriptor on POSIX, a handle on
// Windows. Both are read by the interrupt clean-up, so they fit a lock-free
// atomic.
#ifdef _WIN32
using SystemFile = void*;
inline constexpr SystemFile no_file = nullptr; // a successful CreateFile never gives null
#else
using SystemFile = int;
inline constexpr SystemFile no_file = -1;
#endif

// What a replacement keeps of the file it replaces: on POSIX a regular
// file's permission bits and, for root, its owner and group. The set-user-ID,
// set-group-ID and sticky bits are not carried over to the new data.
struct ReplacedFile {
#ifndef _WIN32
    bool regular;
    mode_t mode;
    uid_t owner;
    gid_t group;
#endif
};

// A file created for writing only if nothing has its name yet: not a file,
// a directory, a FIFO, nor a link, even one that points nowhere. It gets the
// usual mode of a new file or, when it is to replace a regular file, that
// file's permission bits as the umask leaves them.
struct NewFile {
    SystemFile file; // no_file when it could not be created
    bool name_taken; // it failed because something has the name
};
NewFile create_new_file(const SystemName& name, const ReplacedFile* replacing);

// Writes all of the data at the file's position.
bool write_all(SystemFile file, std::span<const std::uint8_t> data);

// False when the system reports an error on closing, a deferred write error
// on a network file system say; the file is closed either way.
bool close_file(SystemFile file);

// What has the name, when this process may write it and so may replace it;
// nothing for a directory or for what it may not write. A link counts as
// itself, not as what it points to. On Windows, never what the name reaches
// under another name of its own, such as the long name of which it is the
// 8.3 short name: the run would write a file that its line does not name.
std::optional<ReplacedFile> replaceable_file(const SystemName& name);

// Gives the open replacement what the replaced file keeps and its creation
// did not give it: the bits the umask took, the owner and the group.
bool take_attributes(SystemFile file, const ReplacedFile& replaced);

// Removes the name only while it still refers to the open file, so that
// whatever another process has put under it meanwhile stays. On POSIX it
// compares the identity of the two (device and inode), and its calls are
// async-signal-safe, for the interrupt clean-up; so the name is a plain
// string. On Windows the open file itself is marked to go when it is closed,
// whatever its name.
using SystemChar = SystemName::value_type;
bool remove_own_file(const SystemChar* name, SystemFile file);

// Removes the name, for a file this run made under a name of its own that
// it no longer holds open.
bool remove_file(const SystemName& name);

// Moves the file from over the name to in one step, replacing whatever is
// there but a directory. A link at to is replaced, never followed.
bool replace_file(const SystemName& from, const SystemName& to);

// 64 bits from the system's random source.
std::uint64_t random_number();

// True when the stream goes to a terminal (a console on Windows).
bool is_terminal(std::FILE* file);

} // namespace zema
