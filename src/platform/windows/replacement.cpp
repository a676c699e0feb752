// Replacing a file: what the new file takes of the old one (its access
// list and streams, from attributes.cpp, and its attributes), the flushes,
// the removal of the run's own files, and the move over the old name,
// through the handle where the system can.

#include "file_io.h"
#include "windows/attributes.h"
#include "windows/common.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>
#include <windows.h>

namespace zema {

// The streams and the access list first: the replaced file's attributes
// may make the replacement hidden or a system file, and its access list
// need not let this process write it by name. The replaced file is opened
// for its access list and attributes alone, which no other program's share
// mode stands in the way of, without following a reparse point. A zero time
// or attribute set leaves that part as the creation made it.
std::error_code take_attributes(SystemFile file, const SystemName& file_name,
                                const SystemName& replaced_name, const ReplacedFile& replaced)
{
    const SystemName replaced_path = full_path(replaced_name);
    SystemName file_path = full_path(file_name);
    const OpenFile old(CreateFileW(replaced_path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                   share_everything, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (old.handle == INVALID_HANDLE_VALUE) {
        if (const std::error_code error = unless_left_out(GetLastError())) {
            return error;
        }
    } else if (const std::error_code error = take_streams(old.handle, replaced_path, file_path)) {
        return error;
    } else if (const std::error_code listed = take_access_list(old.handle, file_path)) {
        return listed;
    }
    FILE_BASIC_INFO basic{};
    basic.CreationTime.QuadPart = replaced.creation_time;
    basic.FileAttributes =
        replaced.attributes == 0 ? 0 : replaced.attributes | FILE_ATTRIBUTE_ARCHIVE;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0
               ? std::error_code()
               : last_error();
}

std::error_code flush_all_to_disk(std::span<const SystemFile> files)
{
    for (const SystemFile file : files) {
        if (FlushFileBuffers(file) == 0) {
            return last_error();
        }
    }
    return {};
}

// Windows documents no call that a program may make to flush a volume:
// compare_file flushes each file itself.
std::error_code flush_file_system()
{
    return {};
}

std::error_code flush_directory()
{
    return {};
}

std::error_code remove_own_file(const SystemChar*, SystemFile file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0
               ? std::error_code()
               : last_error();
}

std::error_code remove_file(const SystemName& name)
{
    return DeleteFileW(full_path(name).c_str()) != 0 ? std::error_code() : last_error();
}

namespace {

// moved, or why not: unsupported when the system cannot move through a
// handle.
struct HandleMove {
    bool unsupported;
    std::error_code error;
};

// FileRenameInfoEx, which MinGW-w64's headers declare only for a
// _WIN32_WINNT above any Windows 10 value: the class after
// FileDispositionInfoEx, which follows FileIdExtdDirectoryRestartInfo.
static_assert(FileIdExtdDirectoryRestartInfo == 20);
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// ERROR_FILE_SYSTEM_LIMITATION of the SDK's winerror.h, which MinGW-w64's
// headers lack.
constexpr DWORD file_system_limitation = 665;

// The answers to FileRenameInfoEx that mean "not supported here", after
// which the file is closed and moved by name.
constexpr DWORD handle_move_unsupported[] = {
    // Wine 8, and Windows before 10 1809, which lack the class.
    ERROR_INVALID_PARAMETER,
    // FAT and other file systems without POSIX semantics; Windows 10 1607.
    ERROR_NOT_SUPPORTED,
    ERROR_INVALID_FUNCTION,
    // ReFS and some other file systems, and shares (SMB) on them.
    file_system_limitation,
    // A system that has no such request at all.
    ERROR_CALL_NOT_IMPLEMENTED,
};

// Windows 10 1809 and later move an open file through its handle over a
// file that another program holds open, as POSIX's rename does: the old file
// lives on for that program, nameless. FileName is the target's full path:
// with RootDirectory NULL, a relative name is taken from the current folder.
HandleMove move_through_handle(HANDLE file, const SystemName& to)
{
    const SystemName target = full_path(to);
    const std::size_t size =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    rename->FileName[target.size()] = L'\0';
    for (int attempt = 1;; ++attempt) {
        if (SetFileInformationByHandle(file, file_rename_info_ex, rename,
                                       static_cast<DWORD>(size)) != 0) {
            return {false, {}};
        }
        const DWORD error = GetLastError();
        if (std::ranges::find(handle_move_unsupported, error) !=
            std::end(handle_move_unsupported)) {
            return {true, system_error_of(error)};
        }
        if (!is_busy(error) || attempt == busy_attempts) {
            return {false, system_error_of(error)};
        }
        Sleep(busy_pause_ms);
    }
}

// Where the system cannot move through a handle, a file that another
// program holds open cannot be replaced.
std::error_code move_by_name(const SystemName& from, const SystemName& to)
{
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(full_path(from).c_str(), full_path(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING) != 0) {
            return {};
        }
        const DWORD error = GetLastError();
        if (!is_busy(error) || attempt == busy_attempts) {
            return system_error_of(error);
        }
        Sleep(busy_pause_ms);
    }
}

} // namespace

Replacement close_and_replace(SystemFile file, const SystemName& from, const SystemName& to)
{
    const HandleMove through_handle = move_through_handle(file, to);
    const std::error_code closing = close_file(file);
    if (!through_handle.error || !through_handle.unsupported) {
        return {closing, through_handle.error};
    }
    if (closing) {
        return {closing, closing};
    }
    return {{}, move_by_name(from, to)};
}

} // namespace zema
