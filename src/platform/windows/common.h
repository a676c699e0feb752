#pragma once

// What the Windows files of the platform share: the system's errors, the
// full form of a path, a handle that closes itself, and how long a file in
// use is waited for.

#include "file_error.h"
#include "system_types.h"

#include <optional>
#include <system_error>
#include <windows.h>

namespace zema {

inline std::error_code system_error_of(DWORD error)
{
    return {static_cast<int>(error), std::system_category()};
}

// The error that the last failed call left for GetLastError.
inline std::error_code last_error()
{
    return system_error_of(GetLastError());
}

// The path as every file call here takes it: absolute and with the prefix
// that lifts the limit of MAX_PATH on the whole path (\\?\, and \\?\UNC\ for
// a network path), so that a deep folder works without the system's
// long-path setting. The prefix also stops Windows from reading the path,
// which GetFullPathNameW has done by then (. and .., separators, trailing
// dots and spaces), and the names the run makes are checked before. A plain
// name is a file of the folder the run entered, or else of the current one.
SystemName full_path(const SystemName& path);

// The device that the system takes the path for, as its full form says
// (\\.\ and the device's name), which Windows gives for a device's name in
// any letter case, with an extension, in a folder. Nothing for any other.
std::optional<FileError> device_of(const SystemName& path);

// Every share mode: another program may read, write and delete the file
// while this one holds it open.
inline constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle closed when this goes.
struct OpenFile {
    HANDLE handle;

    explicit OpenFile(HANDLE opened) : handle(opened) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

// A file that an antivirus or an indexer holds for a moment, or one that
// is still going after its deletion: a create or a move is tried this many
// times, this far apart.
inline constexpr int busy_attempts = 10;
inline constexpr DWORD busy_pause_ms = 50;

inline bool is_busy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

} // namespace zema
