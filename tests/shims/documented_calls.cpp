// For the tests' second build of the Windows program: the Win32 requests
// that wine 8 lacks, answered as Microsoft's documentation describes them.
// The program's imports of SetFileInformationByHandle,
// GetFinalPathNameByHandleW, GetFileInformationByHandle and
// GetFileInformationByHandleEx are wrapped at link time (-Wl,--wrap=__imp_NAME), so that its calls
// come here and this file's own reach the system through __real___imp_NAME.
//
// A test may also choose the answer to the move through a handle
// (FileRenameInfoEx), as another system or file system gives it (see
// chosen_rename_ex_error), a volume whose 64-bit file indexes are not
// unique, as ReFS's need not be (see zema_documented_file_information),
// and a file system that gives no file IDs (see chosen_file_ids).
//
// Only what the documentation states is emulated, on wine's own calls; a
// request beyond that ends the program with status 98 and the reason on
// standard error, so that no test passes on a guess.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// A status that no run ends with, nor the path check's 99.
constexpr int not_emulated_status = 98;

[[noreturn]] void not_emulated(const char* what)
{
    std::fprintf(stderr, "documented_calls: not emulated: %s\n", what);
    std::_Exit(not_emulated_status);
}

// FileRenameInfoEx of the SDK, which MinGW-w64's headers declare only for a
// _WIN32_WINNT above any Windows 10 value.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD replace_if_exists = FILE_RENAME_FLAG_REPLACE_IF_EXISTS;
constexpr DWORD posix_semantics = FILE_RENAME_FLAG_POSIX_SEMANTICS;

} // namespace

using GetFinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using GetInformation = BOOL(WINAPI*)(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
using GetInformationEx = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

extern "C" {
BOOL WINAPI zema_documented_set_file_information(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
DWORD WINAPI zema_documented_final_path(HANDLE, LPWSTR, DWORD, DWORD);
BOOL WINAPI zema_documented_file_information(HANDLE, LPBY_HANDLE_FILE_INFORMATION);
BOOL WINAPI zema_documented_file_information_ex(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
// The program's calls of the imports come here; this file's go to the system.
SetInformation __wrap___imp_SetFileInformationByHandle = zema_documented_set_file_information;
extern SetInformation __real___imp_SetFileInformationByHandle;
GetFinalPath __wrap___imp_GetFinalPathNameByHandleW = zema_documented_final_path;
extern GetFinalPath __real___imp_GetFinalPathNameByHandleW;
GetInformation __wrap___imp_GetFileInformationByHandle = zema_documented_file_information;
extern GetInformation __real___imp_GetFileInformationByHandle;
GetInformationEx __wrap___imp_GetFileInformationByHandleEx = zema_documented_file_information_ex;
extern GetInformationEx __real___imp_GetFileInformationByHandleEx;
}

namespace {

// "GetFullPathNameW function (fileapi.h)": a relative path is taken from
// the process's current directory; a \\?\ path is left as it is.
std::wstring full_path_of(const std::wstring& name)
{
    const DWORD needed = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return name;
    }
    std::wstring full(needed, L'\0');
    full.resize(GetFullPathNameW(name.c_str(), needed, full.data(), nullptr));
    return full;
}

// Wine's own FileRenameInfo (class 3), given the name in full.
BOOL rename_by_handle(HANDLE file, const std::wstring& target, bool replace)
{
    const std::size_t size =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    rename->FileName[target.size()] = L'\0';
    return __real___imp_SetFileInformationByHandle(file, FileRenameInfo, rename,
                                                   static_cast<DWORD>(size));
}

// Wine 8 has no deletion with POSIX semantics (FileDispositionInfoEx), and
// a file it deletes keeps its name until its last handle closes. The host's
// file is unlinked instead, as that deletion does: its name found through
// wine's wine_get_unix_file_name, and the host's unlink system call made
// directly (x86-64 Linux, number 87). True when the name is gone.
bool unlink_host_file(const std::wstring& name)
{
    using UnixName = char*(CDECL*)(LPCWSTR);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    const auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, "wine_get_unix_file_name")));
    if (unix_name == nullptr) {
        not_emulated("an unlink of the replaced file without wine_get_unix_file_name");
    }
    char* path = unix_name(name.c_str());
    if (path == nullptr) {
        return false;
    }
    long result = 0;
    constexpr long unlink_call = 87;
    asm volatile("syscall" : "=a"(result) : "a"(unlink_call), "D"(path) : "rcx", "r11", "memory");
    HeapFree(GetProcessHeap(), 0, path);
    return result == 0;
}

// "FILE_RENAME_INFORMATION structure (ntifs.h)", FILE_RENAME_POSIX_SEMANTICS:
// with REPLACE_IF_EXISTS, a file that has open handles is replaced; they stay
// valid on the replaced file, and later opens of the name find the new one.
// The replaced file is unlinked: it has no name, and lives on for its
// holders until their last handle closes. Wine refuses to move over an open
// file, so the held file is moved aside under a name of its own and that
// name unlinked. Moving it takes a delete access that every holder must
// share (FILE_SHARE_DELETE); where one does not, wine's own answer stands.
BOOL replace_open_file(HANDLE file, const std::wstring& target, DWORD refusal)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        SetLastError(refusal);
        return FALSE;
    }
    const std::wstring aside = target + L".documented-calls-replaced";
    if (MoveFileExW(target.c_str(), aside.c_str(), 0) == 0) {
        SetLastError(refusal);
        return FALSE;
    }
    if (rename_by_handle(file, target, false) == 0) {
        const DWORD error = GetLastError();
        MoveFileExW(aside.c_str(), target.c_str(), 0);
        SetLastError(error);
        return FALSE;
    }
    if (!unlink_host_file(aside)) {
        not_emulated("an unlink of the replaced file that the host refused");
    }
    return TRUE;
}

// "FILE_RENAME_INFO structure (winbase.h)": FileName is an absolute path or
// a path relative to the process's current directory; RootDirectory is NULL
// in the common case; Flags is used with FileRenameInfoEx. And from
// "FILE_RENAME_INFORMATION structure (ntifs.h)": REPLACE_IF_EXISTS replaces
// a file of that name; without it, the rename fails.
BOOL rename_ex(HANDLE file, const FILE_RENAME_INFO& rename, DWORD size)
{
    if (size < offsetof(FILE_RENAME_INFO, FileName) ||
        rename.FileNameLength > size - offsetof(FILE_RENAME_INFO, FileName)) {
        not_emulated("FileRenameInfoEx with a buffer shorter than its name");
    }
    if (rename.RootDirectory != nullptr) {
        not_emulated("FileRenameInfoEx with a RootDirectory");
    }
    if ((rename.Flags & ~(replace_if_exists | posix_semantics)) != 0) {
        not_emulated("FileRenameInfoEx flags other than replace-if-exists and POSIX semantics");
    }
    const std::wstring name(rename.FileName, rename.FileNameLength / sizeof(wchar_t));
    if (name.empty() || name.front() == L':') {
        not_emulated("FileRenameInfoEx to a stream name");
    }
    const std::wstring target = full_path_of(name);
    const bool replace = (rename.Flags & replace_if_exists) != 0;
    if (rename_by_handle(file, target, replace) != 0) {
        return TRUE;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED || !replace || (rename.Flags & posix_semantics) == 0) {
        return FALSE;
    }
    return replace_open_file(file, target, error);
}

} // namespace

namespace {

// The answer that a test chooses for every FileRenameInfoEx, as another
// system or file system gives it, in the environment variable
// ZEMA_DOCUMENTED_RENAME_EX_ERROR of the emulated program: a Win32 error
// code, in decimal. This file alone reads it, never the program. Each code
// a test gives is one that Microsoft's pages name for the request:
// ERROR_INVALID_PARAMETER for a class that the system lacks (Windows before
// 10 1809), ERROR_NOT_SUPPORTED and ERROR_INVALID_FUNCTION for a file system
// without the POSIX semantics, ERROR_FILE_SYSTEM_LIMITATION (ReFS),
// ERROR_CALL_NOT_IMPLEMENTED, and ERROR_NOT_SAME_DEVICE for a target on
// another volume. 0 when it is not set, or not a number.
DWORD chosen_rename_ex_error()
{
    wchar_t value[16] = {};
    const DWORD length = GetEnvironmentVariableW(L"ZEMA_DOCUMENTED_RENAME_EX_ERROR", value, 16);
    if (length == 0 || length >= 16) {
        return 0;
    }
    wchar_t* end = nullptr;
    const unsigned long code = std::wcstoul(value, &end, 10);
    return end != value && *end == L'\0' ? static_cast<DWORD>(code) : 0;
}

} // namespace

// "SetFileInformationByHandle function (fileapi.h)": FileRenameInfoEx takes
// a FILE_RENAME_INFO; every other class is wine's own. A call that fails
// returns zero, with the reason for GetLastError, and has moved nothing.
extern "C" BOOL WINAPI zema_documented_set_file_information(HANDLE file,
                                                            FILE_INFO_BY_HANDLE_CLASS kind,
                                                            LPVOID information, DWORD size)
{
    if (kind != file_rename_info_ex) {
        return __real___imp_SetFileInformationByHandle(file, kind, information, size);
    }
    if (information == nullptr) {
        not_emulated("FileRenameInfoEx without its structure");
    }
    static const DWORD chosen_error = chosen_rename_ex_error();
    if (chosen_error != 0) {
        SetLastError(chosen_error);
        return FALSE;
    }
    return rename_ex(file, *static_cast<const FILE_RENAME_INFO*>(information), size);
}

namespace {

// The volume and file index that tell one file from every other.
bool same_file(HANDLE one, HANDLE other)
{
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return __real___imp_GetFileInformationByHandle(one, &a) != 0 &&
           __real___imp_GetFileInformationByHandle(other, &b) != 0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Wine gives no final path beyond MAX_PATH. The path within its volume
// (FileNameInfo) is wine's own at any length; the drive is the one under
// which that path reaches the same file.
std::wstring long_final_path(HANDLE file)
{
    std::vector<std::uint64_t> buffer(8192); // 8-byte aligned, as FILE_NAME_INFO needs
    if (__real___imp_GetFileInformationByHandleEx(
            file, FileNameInfo, buffer.data(),
            static_cast<DWORD>(buffer.size() * sizeof buffer[0])) == 0) {
        return {};
    }
    const auto* name = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    const std::wstring within(name->FileName, name->FileNameLength / sizeof(wchar_t));
    const DWORD drives = GetLogicalDrives();
    for (wchar_t drive = L'A'; drive <= L'Z'; ++drive) {
        if ((drives & (DWORD{1} << (drive - L'A'))) == 0) {
            continue;
        }
        const std::wstring path = std::wstring(L"\\\\?\\") + drive + L':' + within;
        const HANDLE found = CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (found == INVALID_HANDLE_VALUE) {
            continue;
        }
        const bool same = same_file(found, file);
        CloseHandle(found);
        if (same) {
            return path;
        }
    }
    return {};
}

} // namespace

// "GetFinalPathNameByHandleW function (fileapi.h)": with VOLUME_NAME_DOS the
// path starts with \\?\ and a drive; the answer is its length without the
// null, or, where the buffer is too small, the size needed with the null.
// Every other form, and every path that wine gives, is wine's own.
extern "C" DWORD WINAPI zema_documented_final_path(HANDLE file, LPWSTR into, DWORD size,
                                                   DWORD flags)
{
    const DWORD answer = __real___imp_GetFinalPathNameByHandleW(file, into, size, flags);
    if (answer != 0 || GetLastError() != ERROR_MORE_DATA ||
        flags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
        return answer;
    }
    const std::wstring path = long_final_path(file);
    if (path.empty()) {
        not_emulated("GetFinalPathNameByHandleW for a file that no drive reaches");
    }
    if (into == nullptr || size <= path.size()) {
        return static_cast<DWORD>(path.size() + 1);
    }
    path.copy(into, path.size());
    into[path.size()] = L'\0';
    return static_cast<DWORD>(path.size());
}

namespace {

// The file IDs that a test chooses, as a file system without them gives
// them, in the environment variable ZEMA_DOCUMENTED_FILE_ID of the emulated
// program, which this file alone reads. MS-FSCC 2.1.10: a file system
// without 128-bit file IDs gives FileIdInfo's FileId as 0, and a caller
// ignores 0 and all ones; 2.1.9: the same of a 64-bit file ID.
enum class FileIds {
    own,          // not set: wine's own
    no_128_bit,   // "none-128": FileId 0, the 64-bit index wine's own
    ones_128_bit, // "ones-128": FileId all ones, the 64-bit index wine's own
    none,         // "none": FileId 0, and nFileIndexHigh and nFileIndexLow 0
    all_ones,     // "ones": both all ones
};

FileIds chosen_file_ids()
{
    static const FileIds chosen = [] {
        wchar_t value[16] = {};
        const DWORD length = GetEnvironmentVariableW(L"ZEMA_DOCUMENTED_FILE_ID", value, 16);
        const std::wstring named = length == 0 || length >= 16 ? L"" : value;
        return named == L"none-128"   ? FileIds::no_128_bit
               : named == L"ones-128" ? FileIds::ones_128_bit
               : named == L"none"     ? FileIds::none
               : named == L"ones"     ? FileIds::all_ones
                                      : FileIds::own;
    }();
    return chosen;
}

} // namespace

// "BY_HANDLE_FILE_INFORMATION structure (fileapi.h)": on ReFS, whose file
// IDs are 128 bits, the 64-bit nFileIndexHigh and nFileIndexLow are not
// guaranteed to be unique; the 128-bit ID is FileIdInfo's
// (GetFileInformationByHandleEx). A test asks for such a volume with the
// emulated program's environment variable ZEMA_DOCUMENTED_SHARED_FILE_INDEX
// set to 1, which this file alone reads: then every file has one 64-bit
// index, the case that the page leaves open, and FileIdInfo stays wine's
// own, unique. A test that chooses no file IDs (chosen_file_ids) gets its
// 64-bit index. Every other member is wine's own.
extern "C" BOOL WINAPI zema_documented_file_information(HANDLE file,
                                                        LPBY_HANDLE_FILE_INFORMATION information)
{
    const BOOL answer = __real___imp_GetFileInformationByHandle(file, information);
    static const bool shared_index = [] {
        wchar_t value[4] = {};
        return GetEnvironmentVariableW(L"ZEMA_DOCUMENTED_SHARED_FILE_INDEX", value, 4) == 1 &&
               value[0] == L'1';
    }();
    if (answer != 0 && shared_index) {
        information->nFileIndexHigh = 0;
        information->nFileIndexLow = 1;
    }
    const FileIds ids = chosen_file_ids();
    if (answer != 0 && (ids == FileIds::none || ids == FileIds::all_ones)) {
        const DWORD index = ids == FileIds::none ? 0 : 0xFFFFFFFF;
        information->nFileIndexHigh = index;
        information->nFileIndexLow = index;
    }
    return answer;
}

// "GetFileInformationByHandleEx function (winbase.h)": FileIdInfo fills a
// FILE_ID_INFO, the volume's serial number and the 128-bit FileId; a test
// that chooses no file IDs (chosen_file_ids) gets its FileId, the serial
// number wine's. Every other class is wine's own.
extern "C" BOOL WINAPI zema_documented_file_information_ex(HANDLE file,
                                                           FILE_INFO_BY_HANDLE_CLASS kind,
                                                           LPVOID information, DWORD size)
{
    const BOOL answer = __real___imp_GetFileInformationByHandleEx(file, kind, information, size);
    const FileIds ids = chosen_file_ids();
    if (answer == 0 || kind != FileIdInfo || ids == FileIds::own) {
        return answer;
    }
    if (size < sizeof(FILE_ID_INFO)) {
        not_emulated("FileIdInfo with a buffer shorter than FILE_ID_INFO");
    }
    auto* id = static_cast<FILE_ID_INFO*>(information);
    const bool zero = ids == FileIds::no_128_bit || ids == FileIds::none;
    for (BYTE& byte : id->FileId.Identifier) {
        byte = zero ? 0 : 0xFF;
    }
    return answer;
}
