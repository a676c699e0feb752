#include "file_io.h"

#include "windows/common.h"

#include <algorithm>
#include <cstddef>
#include <fcntl.h>
#include <io.h>
#include <optional>
#include <share.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace zema {

namespace {

// A file system without IDs of 128 bits gives FileIdInfo's FileId as 0,
// and one without 64-bit indexes nFileIndexHigh and nFileIndexLow as 0;
// callers are to ignore 0 and all ones alike (MS-FSCC 2.1.9, 2.1.10).
constexpr std::uint64_t all_ones = ~std::uint64_t{0};

bool tells_a_file(std::uint64_t low, std::uint64_t high)
{
    return !(low == 0 && high == 0) && !(low == all_ones && high == all_ones);
}

// What tells the open file from every other: the volume's serial number
// and the file's ID. FileIdInfo gives the 128-bit ID (Windows 8 and later),
// which on ReFS is the only one that is unique: there the 64-bit index of
// BY_HANDLE_FILE_INFORMATION need not be. Where the system or the volume
// gives no 128-bit ID, the 64-bit index. None (zero) when neither tells
// the file, which then is never taken for another.
FileIdentity identity_of_open(HANDLE file)
{
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id) != 0) {
        // FILE_ID_128's 16 bytes, little-endian, as Windows stores integers.
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        for (int byte = 7; byte >= 0; --byte) {
            low = low << 8 | id.FileId.Identifier[byte];
            high = high << 8 | id.FileId.Identifier[byte + 8];
        }
        if (tells_a_file(low, high)) {
            return {id.VolumeSerialNumber, low, high};
        }
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(file, &information) == 0) {
        return {};
    }
    const std::uint64_t index =
        std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow;
    if (index == 0 || index == all_ones) {
        return {};
    }
    return {information.dwVolumeSerialNumber, index};
}

} // namespace

InputFile::~InputFile()
{
    if (descriptor_ >= 0) {
        _close(descriptor_);
    }
}

// A file on a disk only: not a folder, nor a pipe, a console or another
// device, which may have no end or hold the read until a writer comes.
InputFile InputFile::open(const SystemName& path)
{
    // A device is never opened: a port or a printer may answer an open.
    if (const std::optional<FileError> device = device_of(path)) {
        return InputFile(-1, 0, make_error_code(*device));
    }
    // _wsopen_s gives errno's value alone; the system's own error is
    // GetLastError's. _SH_DENYNO shares reading and writing, as _wopen does.
    SetLastError(ERROR_SUCCESS);
    int descriptor = -1;
    const errno_t opened =
        _wsopen_s(&descriptor, full_path(path).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
    struct _stat64 status;
    if (opened != 0 || descriptor < 0) {
        const DWORD error = GetLastError();
        return InputFile(-1, 0,
                         error != ERROR_SUCCESS ? system_error_of(error)
                                                : std::error_code(opened, std::generic_category()));
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        _fstat64(descriptor, &status) != 0) {
        _close(descriptor);
        return InputFile(-1, 0, make_error_code(FileError::not_a_file));
    }
    return InputFile(descriptor, static_cast<std::uint64_t>(status.st_size), {},
                     identity_of_open(handle));
}

// ReadFile with an offset reads there whatever the handle's own position.
std::error_code InputFile::read_at(std::uint64_t position, std::span<std::uint8_t> into) const
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_));
    while (!into.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD asked = static_cast<DWORD>((std::min)(into.size(), std::size_t{1} << 30));
        DWORD got = 0;
        if (!ReadFile(handle, into.data(), asked, &got, &at)) {
            const DWORD error = GetLastError();
            return error == ERROR_HANDLE_EOF ? make_error_code(FileError::ended_early)
                                             : system_error_of(error);
        }
        if (got == 0) {
            return make_error_code(FileError::ended_early);
        }
        into = into.subspan(got);
        position += got;
    }
    return {};
}

// The wide API, so that the name's characters reach the file system in
// every ANSI code page. DELETE access lets the run mark the file, through
// its handle, to go when it is closed: Windows's way of removing this run's
// file and no other. The share modes are those of the C library's _open,
// with deletion added.
NewFile create_new_file(const SystemName& name, const ReplacedFile*)
{
    const SystemName path = full_path(name);
    for (int attempt = 1;; ++attempt) {
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, share_everything,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return {file, false, {}};
        }
        const DWORD error = GetLastError();
        if (!is_busy(error) || attempt == busy_attempts) {
            return {no_file, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS,
                    system_error_of(error)};
        }
        Sleep(busy_pause_ms);
    }
}

std::error_code write_all(SystemFile file, std::span<const std::uint8_t> data)
{
    constexpr std::size_t largest_write = DWORD{1} << 30;
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>((std::min)(data.size(), largest_write));
        if (!WriteFile(file, data.data(), size, &written, nullptr)) {
            return last_error();
        }
        if (written == 0) {
            return system_error_of(ERROR_DISK_FULL);
        }
        data = data.subspan(written);
    }
    return {};
}

std::error_code close_file(SystemFile file)
{
    return CloseHandle(file) != 0 ? std::error_code() : last_error();
}

namespace {

// What the directory holds under this one name, as FindFirstFileW finds
// it: a long name, of which the given one may be the 8.3 short name, or the
// name itself in any letter case. The names of the run's files hold no
// wildcard, so the search asks of that name alone, never the whole directory.
enum class Listed {
    nothing,    // the folder holds nothing of that name
    own_name,   // an entry of that name
    other_name, // an entry that the name reaches under its long name
    unknown,    // the search failed for another reason
};

Listed listed_as(const SystemName& name)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(full_path(name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Listed::nothing
                                                                              : Listed::unknown;
    }
    FindClose(search);
    return CompareStringOrdinal(found.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL
               ? Listed::own_name
               : Listed::other_name;
}

// True unless the name is the 8.3 short name of another long name.
bool is_own_name(const SystemName& name)
{
    return listed_as(name) != Listed::other_name;
}

// True unless the access list denies this process the right to write the
// file's data. Opened sharing everything, so that no other program's use of
// it stands in the way, and without following a reparse point, whose target
// the run never touches.
bool may_write(const SystemName& name)
{
    const OpenFile file(CreateFileW(full_path(name).c_str(), FILE_WRITE_DATA, share_everything,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED;
}

// The attributes that a replacement keeps. Read-only is never among them,
// as such a file is left as it was; nor is the archive mark, which new data
// gets whatever the old file had, so that backups take it.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The volume and file ID of what has the name, itself and not a reparse
// point's target; zero when it cannot be opened for its attributes.
FileIdentity identity_of(const SystemName& name)
{
    const OpenFile file(CreateFileW(
        full_path(name).c_str(), FILE_READ_ATTRIBUTES, share_everything, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    return identity_of_open(file.handle);
}

} // namespace

// Windows keeps a read-only mark apart from the access rights: a file with
// it may not be replaced, whoever runs the program, and neither may one
// whose access list denies writing it. A name is free when neither its
// attributes nor the folder's listing find it. A name without attributes
// that the listing holds (a link that points nowhere), or that neither call
// could answer for, is left to the move to decide.
FileStatus file_status(const SystemName& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(full_path(name).c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        const bool not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        const Listed listed = listed_as(name);
        if (listed == Listed::other_name) {
            return {FileType::alias, {}};
        }
        return {not_found && listed == Listed::nothing ? FileType::nothing
                                                       : FileType::link_or_special,
                {}};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {FileType::directory, {}, identity_of(name)};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || !may_write(name)) {
        return {FileType::read_only, {}, identity_of(name)};
    }
    if (!is_own_name(name)) {
        return {FileType::alias, {}};
    }
    const ReplacedFile kept = {
        data.dwFileAttributes & kept_attributes,
        static_cast<std::int64_t>(std::uint64_t{data.ftCreationTime.dwHighDateTime} << 32 |
                                  data.ftCreationTime.dwLowDateTime),
    };
    FileStatus found{FileType::writable_file, kept, identity_of(name)};
    found.size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    return found;
}

// A reparse point is opened itself, never followed, and is not a file. The
// flush needs the right to write, which a writable file gives.
Comparison compare_file(const SystemName& name, std::span<const std::uint8_t> data, bool flush)
{
    const OpenFile file(CreateFileW(full_path(name).c_str(),
                                    GENERIC_READ | (flush ? GENERIC_WRITE : 0), share_everything,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    BY_HANDLE_FILE_INFORMATION information;
    bool same =
        GetFileType(file.handle) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(file.handle, &information) != 0 &&
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        (std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow) == data.size();
    std::uint8_t block[16384];
    Comparison result;
    for (std::size_t at = 0; same && at < data.size();) {
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>((std::min)(sizeof block, data.size() - at));
        const bool read = ReadFile(file.handle, block, asked, &got, nullptr) != 0;
        if (!read || got == 0) {
            same = false;
            break;
        }
        same = std::equal(block, block + got, data.begin() + static_cast<std::ptrdiff_t>(at));
        at += got;
    }
    if (same && flush && FlushFileBuffers(file.handle) == 0) {
        result.flushing = last_error();
    }
    result.same = same;
    return result;
}

bool is_dos_name_of_a_file(const SystemName&)
{
    return false;
}

std::error_code permission_denied()
{
    return system_error_of(ERROR_ACCESS_DENIED);
}

bool is_name_gone(std::error_code error)
{
    return &error.category() == &std::system_category() &&
           (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND);
}

// Should the system's generator fail, the time and the process give a
// number that still differs from run to run.
std::uint64_t random_number()
{
    std::uint64_t number = 0;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        number = GetTickCount64() ^ (std::uint64_t{GetCurrentProcessId()} << 32);
    }
    return number;
}

} // namespace zema
