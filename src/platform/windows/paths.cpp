// Paths: the full form every call takes, and the folder the run enters and
// holds.

#include "file_io.h"
#include "windows/common.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <windows.h>

namespace zema {

namespace {

// The folder that the run entered, absolute, with the long-path prefix and
// a separator at its end; empty until it enters one.
SystemName entered_folder;
// That folder, held open for the run: released when the process ends.
HANDLE entered_folder_handle = INVALID_HANDLE_VALUE;

// A name of a file in a folder, with no folder part.
bool is_plain_name(const SystemName& path)
{
    return path.find_first_of(L"\\/:") == SystemName::npos;
}

// GetFullPathNameW's full form of the path: absolute, or \\.\ and the
// name for a device; empty where it gives none.
SystemName system_full_path(const SystemName& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    SystemName full(needed, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
    return full;
}

constexpr std::wstring_view device_prefix = L"\\\\.\\";

} // namespace

// A device keeps its \\.\ form, which names no network path.
SystemName full_path(const SystemName& path)
{
    if (path.starts_with(L"\\\\?\\") || path.starts_with(device_prefix)) {
        return path;
    }
    if (!entered_folder.empty() && (path == L"." || is_plain_name(path))) {
        return path == L"." ? entered_folder : entered_folder + path;
    }
    const SystemName full = system_full_path(path);
    if (full.empty()) {
        return path; // for the call to fail on, as it would have
    }
    if (full.starts_with(device_prefix)) {
        return full;
    }
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// The system's full form, which takes a plain name from the current folder,
// as the paths that the user gives are.
std::optional<FileError> device_of(const SystemName& path)
{
    const SystemName full = path.starts_with(device_prefix) ? path : system_full_path(path);
    if (!full.starts_with(device_prefix)) {
        return std::nullopt;
    }
    std::string name;
    for (const wchar_t c : std::wstring_view(full).substr(device_prefix.size())) {
        if (c <= L' ' || c > L'~') {
            return std::nullopt;
        }
        name += static_cast<char>(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c);
    }
    return device_named(name);
}

bool is_directory(const SystemName& path)
{
    const DWORD attributes = GetFileAttributesW(full_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// The folder's path as the system has it now, links resolved, with the
// long-path prefix; empty where the system gives none.
SystemName final_path_of(HANDLE folder)
{
    constexpr DWORD form = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    // Asked with no room, it answers the size it needs, the null included.
    const DWORD needed = GetFinalPathNameByHandleW(folder, nullptr, 0, form);
    if (needed == 0) {
        return {};
    }
    SystemName path(needed, L'\0');
    const DWORD size = GetFinalPathNameByHandleW(folder, path.data(), needed, form);
    if (size == 0 || size >= needed) {
        return {};
    }
    path.resize(size);
    return full_path(path);
}

} // namespace

// The process's own current folder stays: Windows limits it to MAX_PATH.
// The folder is held open for the run without sharing deletion, so that it
// cannot be renamed or removed, and its files are named from its final
// path, so that a link on the way to it that changes meanwhile changes
// nothing. An open whose access has none of reading, writing, appending,
// executing (traversing, for a folder) or deletion takes no part in
// sharing, whatever its share mode (MS-FSA 2.1.5.1.2.2): the folder is
// opened to be traversed, as making it a process's current folder opens it.
// A device's name is refused before any open, its reason naming the device.
std::error_code enter_directory(const SystemName& path)
{
    if (const std::optional<FileError> device = device_of(path)) {
        return make_error_code(*device);
    }
    const HANDLE folder = CreateFileW(full_path(path).c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(folder, &information) == 0) {
        const std::error_code error = last_error();
        CloseHandle(folder);
        return error;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(folder);
        return system_error_of(ERROR_DIRECTORY);
    }
    // Where the system gives no final path (wine beyond MAX_PATH, a file
    // system that keeps none), the path as given, the folder still held.
    SystemName full = final_path_of(folder);
    if (full.empty()) {
        full = full_path(path);
    }
    if (full.back() != L'\\') {
        full += L'\\';
    }
    if (entered_folder_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(entered_folder_handle);
    }
    entered_folder_handle = folder;
    entered_folder = std::move(full);
    return {};
}

} // namespace zema
