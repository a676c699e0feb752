#pragma once

// The file operations of the run: positional reads of the archive, and
// creating, writing, replacing and removing output files. posix/ and
// windows/ implement them in files of the same names, which
// src/platform/CMakeLists.txt lists. Each operation that can fail gives
// the system's error, empty when it succeeded: errno's value on POSIX
// (std::generic_category), GetLastError's on Windows
// (std::system_category), or a FileError where the system reports none.
// The rules of paths and names, which call nothing, are paths.h's.

#include "file_error.h"
#include "paths.h"
#include "system_types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace zema {

// What makes a file itself, whatever name reaches it: on POSIX its device
// and inode, on Windows its volume's serial number and its file ID, of 128
// bits where the volume gives one (ReFS) and 64 otherwise. Zero, none, for
// nothing, or where the file system gives no ID: a none is never the same
// file as another identity, none included.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;      // the file ID's low 64 bits
    std::uint64_t file_high = 0; // its high 64 bits; zero on POSIX

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file open for reading at any position, with its size when it was
// opened. Closed when this goes.
class InputFile {
  public:
    // Opens a regular file, or a link to one. Anything else is not opened:
    // on POSIX a FIFO, a socket, a device or a directory (a FIFO is opened
    // without blocking, so that its type can be seen before any read waits
    // for a writer); on Windows anything but a file on a disk.
    static InputFile open(const SystemName& path);

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    bool is_open() const { return descriptor_ >= 0; }
    // Why it is not open.
    std::error_code error() const { return error_; }
    std::uint64_t size() const { return size_; }
    FileIdentity identity() const { return identity_; }

    // Reads into.size() bytes from the position, with no position of the
    // file's own that moves: one call, unless the system gives fewer bytes
    // than asked. FileError::ended_early when the file ends first.
    std::error_code read_at(std::uint64_t position, std::span<std::uint8_t> into) const;

  private:
    InputFile(int opened, std::uint64_t bytes, std::error_code error, FileIdentity identity = {})
        : descriptor_(opened), size_(bytes), error_(error), identity_(identity)
    {
    }

    int descriptor_; // below 0 when nothing is open
    std::uint64_t size_;
    std::error_code error_;
    FileIdentity identity_;
};

// A file created for writing only if nothing has its name yet: not a file,
// a directory, a FIFO, nor a link, even one that points nowhere. It gets the
// usual mode of a new file or, when it keeps a replaced file's attributes,
// that file's permission bits as the umask leaves them.
struct NewFile {
    SystemFile file;       // no_file when it could not be created
    bool name_taken;       // it failed because something has the name
    std::error_code error; // why it could not be created
};
NewFile create_new_file(const SystemName& name, const ReplacedFile* keeping);

// Writes all of the data at the file's position.
std::error_code write_all(SystemFile file, std::span<const std::uint8_t> data);

// The error the system reports on closing, a deferred write error on a
// network file system say; the file is closed either way.
std::error_code close_file(SystemFile file);

// What has a name that the run is to write. A link counts as itself, not as
// what it points to.
enum class FileType {
    nothing,
    writable_file,   // a regular file this process may write
    link_or_special, // a link, a FIFO, a socket or a device this process may write
    read_only,       // something this process may not write
    directory,
    // What the name reaches under another name of its own, such as the long
    // name of which it is the 8.3 short name (on Windows) or the DOS name (on
    // NTFS through ntfs-3g): writing it would write a file that the entry's
    // line does not name.
    alias,
};

// On POSIX, owner, group, mode and append_only are those of whatever has
// the name; on Windows, which has none of them, they stay zero. A name that
// goes while it is asked about is found free.
struct FileStatus {
    FileType what;
    ReplacedFile attributes = {}; // for writable_file
    FileIdentity identity = {};   // for anything but nothing
    std::uint32_t owner = 0;      // user ID
    std::uint32_t group = 0;      // group ID
    std::uint32_t mode = 0;       // permission bits
    std::uint64_t size = 0;       // in bytes, for a regular file
    bool append_only = false;     // Linux's append-only flag (chattr +a)
    std::error_code error = {};   // for read_only: the system's reason, when it gave one
};

FileStatus file_status(const SystemName& name);

// Whether the name is the 8.3 DOS name of a file, in any letter case, which
// that file keeps beside its long name: on POSIX as ntfs-3g shows it, the
// attribute system.ntfs_dos_name. On Windows false: file_status finds
// such a name an alias itself.
bool is_dos_name_of_a_file(const SystemName& name);

// Who runs the program, as the rules for replacing a file ask. On Windows
// none of these rules apply, and the fields say so: nothing is denied.
struct Credentials {
    std::uint32_t user = 0;            // effective user ID
    std::vector<std::uint32_t> groups; // effective group ID, then the supplementary ones
    bool keeps_owner = false;          // root: a replacement keeps the owner and the group
    bool may_chown = true;             // CAP_CHOWN: give a file to anyone
    bool may_pass_sticky_bit = true;   // CAP_FOWNER: replace another's file in a sticky folder
    bool may_write_any_file = true;    // CAP_DAC_OVERRIDE: write a file whatever its mode
};

Credentials current_credentials();

// The current folder, as a new file and a replacement find it.
struct DirectoryFacts {
    bool takes_new_files = true;         // this process may add files to it
    std::error_code new_file_error = {}; // the system's reason when it may not
    bool sticky = false;      // only a file's owner, the folder's or CAP_FOWNER may replace it
    bool append_only = false; // files may be added, never removed or replaced
    std::uint32_t owner = 0;
    std::uint32_t new_file_group = 0; // the folder's group when it is set-group-ID
    // Of the mode a new file is created with, the bits it keeps: the
    // umask's complement, or what the folder's default access list allows.
    std::uint32_t new_file_mask = 0777;
    bool short_names = false; // a new file of a long name gets an 8.3 short name too
    LetterCase letter_case = LetterCase::sensitive;
    // Its files may have an 8.3 DOS name that is_dos_name_of_a_file tells:
    // so on Linux on FUSE, where ntfs-3g shows those of an NTFS that Windows
    // wrote.
    bool dos_names = false;
    // Its files keep a mode and an owner of their own: not on FAT and exFAT,
    // nor always on FUSE, whose drivers may show every file with the
    // mount's owner and masks.
    bool keeps_modes = true;
    // One flush of its file system writes any of its files through to the
    // disk (flush_file_system): not on FUSE, whose daemons get no syncfs,
    // nor on Windows, which has no such call for a program.
    bool flushed_as_a_whole = true;
    // Whether a file's identity is the same whatever spelling of its name
    // reaches it: so on every file system of the kernel's own, not always
    // on FUSE, whose drivers may give each spelling an inode of its own.
    bool stable_identity = true;
};

// Nothing is written to find them out. known_name is a name that the folder
// holds (the archive's, when it lies there), or empty: on POSIX, where the
// file system's type does not tell the letter case, the name is looked up in
// the other case, and then the folder's own name in its parent; only what
// cannot mislead decides, else the letter case is unknown.
DirectoryFacts look_at_current_directory(const SystemName& known_name);

// What a name that only this run can have made shows of the current
// folder: fresh_name, which holds letters, is created exclusively, looked
// up in the other letter case, and removed. Nothing when it cannot be
// created or looked up.
struct SpellingFacts {
    LetterCase letter_case;
    bool stable_identity;
};
std::optional<SpellingFacts> learn_spelling(const SystemName& fresh_name);

// Gives the open replacement, named file_name, what the replaced file keeps,
// whatever its creation gave it: on POSIX exactly the old mode, access list
// (or none) and extended attributes, and the owner and the group as far as
// this process may set them; on Windows the access list of the file now at
// replaced_name and its alternate data streams. May throw std::bad_alloc.
std::error_code take_attributes(SystemFile file, const SystemName& file_name,
                                const SystemName& replaced_name, const ReplacedFile& replaced);

// Writes the data of every file, all of them open and on one file system,
// through to the disk, so that a power loss after a move of each over
// another name leaves that name the old file or all of the new data, never
// a new file that is empty or short. An error when the system reports one
// for any of them. On POSIX one syncfs writes the whole file system, then
// each file is asked for the error its write-back met, which the kernels
// before 5.8 report only there; on FUSE, whose daemons syncfs does not
// reach, each file is flushed (fdatasync). Its calls are async-signal-safe,
// for the interrupt clean-up. On Windows each file is flushed in turn.
std::error_code flush_all_to_disk(std::span<const SystemFile> files);

// Whether the regular file at the name holds exactly the data, read in
// blocks and compared up to the first difference: its size is the data's,
// and a link is never followed. A file that cannot be opened or read is not
// the same. When it is and flush is set, its data is written through to the
// disk.
struct Comparison {
    bool same = false;
    std::error_code flushing; // the flush's error
};
Comparison compare_file(const SystemName& name, std::span<const std::uint8_t> data, bool flush);

// Writes the data of every file of the current folder's file system through
// to the disk: on POSIX one syncfs; on Windows nothing, where each file is
// flushed by itself.
std::error_code flush_file_system();

// Writes the current folder's entries through to the disk, so that the
// renames made in it stay after a power loss: on POSIX an fsync of the
// folder, whose calls are async-signal-safe, for the interrupt clean-up; on
// Windows nothing, as NTFS logs a rename before it returns.
std::error_code flush_directory();

// Removes the name only while it still refers to the open file, so that
// whatever another process has put under it meanwhile stays. On POSIX it
// compares the identity of the two (device and inode), and its calls are
// async-signal-safe, for the interrupt clean-up; so the name is a plain
// string. On Windows the open file itself is marked to go when it is closed,
// whatever its name.
std::error_code remove_own_file(const SystemChar* name, SystemFile file);

// Removes the name, for a file this run made under a name of its own that
// it no longer holds open.
std::error_code remove_file(const SystemName& name);

// Closes the file, named from, and moves it over the name to, in the same
// folder, in one step, replacing whatever is there but a directory. A link
// at to is replaced, never followed. On POSIX it is moved once it is closed;
// on Windows it is moved through its handle, then closed, so that a file that
// another program holds open may be replaced, and the move is tried again
// for about half a second while the system answers that the file is in use.
// On POSIX its calls are async-signal-safe, for the interrupt clean-up.
struct Replacement {
    std::error_code closing; // what closing reported
    // Empty once the name to holds the file; when closing failed before the
    // move, closing's error.
    std::error_code moving;
};
Replacement close_and_replace(SystemFile file, const SystemName& from, const SystemName& to);

// The system's error for an access that it denies this process: EACCES on
// POSIX, ERROR_ACCESS_DENIED on Windows.
std::error_code permission_denied();

// Whether the error says that the name, or a folder of its path, is gone.
bool is_name_gone(std::error_code error);

// True when the path names a folder, or a link to one.
bool is_directory(const SystemName& path);

// Makes the folder the current one, where the run writes its files. On
// Windows it is held open for the run, so that it cannot be renamed or
// removed, and its files are named from the path it has then, links resolved.
std::error_code enter_directory(const SystemName& path);

// 64 bits from the system's random source.
std::uint64_t random_number();

} // namespace zema
