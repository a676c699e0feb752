#include "file_io.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

namespace zema {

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
    const int descriptor = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    struct _stat64 status;
    if (descriptor < 0) {
        return InputFile(-1, 0);
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandle(handle, &information) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        _fstat64(descriptor, &status) != 0) {
        _close(descriptor);
        return InputFile(-1, 0);
    }
    return InputFile(descriptor, static_cast<std::uint64_t>(status.st_size));
}

// ReadFile with an offset reads there whatever the handle's own position.
ReadResult InputFile::read_at(std::uint64_t position, std::span<std::uint8_t> into) const
{
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor_));
    while (!into.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD asked = static_cast<DWORD>((std::min)(into.size(), std::size_t{1} << 30));
        DWORD got = 0;
        if (!ReadFile(handle, into.data(), asked, &got, &at)) {
            return GetLastError() == ERROR_HANDLE_EOF ? ReadResult::short_read : ReadResult::failed;
        }
        if (got == 0) {
            return ReadResult::short_read;
        }
        into = into.subspan(got);
        position += got;
    }
    return ReadResult::done;
}

// The wide API, so that the name's characters reach the file system in
// every ANSI code page. DELETE access lets the run mark the file, through
// its handle, to go when it is closed: Windows's way of removing this run's
// file and no other. The share modes are those of the C library's _open,
// with deletion added.
NewFile create_new_file(const SystemName& name, const ReplacedFile*)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return {no_file, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS};
    }
    return {file, false};
}

bool write_all(SystemFile file, std::span<const std::uint8_t> data)
{
    constexpr std::size_t largest_write = DWORD{1} << 30;
    while (!data.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>((std::min)(data.size(), largest_write));
        if (!WriteFile(file, data.data(), size, &written, nullptr) || written == 0) {
            return false;
        }
        data = data.subspan(written);
    }
    return true;
}

bool close_file(SystemFile file)
{
    return CloseHandle(file) != 0;
}

namespace {

// The name that the thing reached by this name has in its folder, in any
// letter case: a long name that the given one is an 8.3 short name of
// differs. The names of the run's files hold no wildcard.
bool is_own_name(const SystemName& name)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return true; // nothing to be reached under another name
    }
    FindClose(search);
    return CompareStringOrdinal(found.cFileName, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

} // namespace

// Windows keeps a read-only mark apart from the access rights: a file with
// it may not be replaced, whoever runs the program. A name without
// attributes (a link that points nowhere) is left to the move to decide.
Found look_at_name(const SystemName& name)
{
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return {FoundAtName::folder, {}};
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return {FoundAtName::read_only, {}};
        }
    }
    if (!is_own_name(name)) {
        return {FoundAtName::alias, {}};
    }
    return {attributes == INVALID_FILE_ATTRIBUTES ? FoundAtName::link_or_special
                                                  : FoundAtName::writable_file,
            {}};
}

bool take_attributes(SystemFile, const SystemName&, const SystemName&, const ReplacedFile&)
{
    return true;
}

bool flush_to_disk(SystemFile file)
{
    return FlushFileBuffers(file) != 0;
}

bool remove_own_file(const SystemChar*, SystemFile file)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

bool remove_file(const SystemName& name)
{
    return DeleteFileW(name.c_str()) != 0;
}

bool replace_file(const SystemName& from, const SystemName& to)
{
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool is_folder(const SystemName& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool enter_folder(const SystemName& path)
{
    return SetCurrentDirectoryW(path.c_str()) != 0;
}

namespace {

// A drive's current folder, "C:", ends a folder part as a separator does.
bool ends_folder(const SystemName& path)
{
    return path.back() == L'\\' || path.back() == L'/' || (path.size() == 2 && path[1] == L':');
}

} // namespace

SystemName path_in_folder(const SystemName& folder, const char* name)
{
    SystemName path = folder;
    if (!path.empty() && !ends_folder(path)) {
        path += L'\\';
    }
    for (const char* c = name; *c != '\0'; ++c) {
        path += static_cast<wchar_t>(*c);
    }
    return path;
}

SystemName folder_of(const SystemName& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != SystemName::npos) {
        return path.substr(0, separator + 1);
    }
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : SystemName();
}

SystemName file_name_key(const SystemName& name)
{
    SystemName key = name;
    if (!key.empty()) {
        CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    }
    return key;
}

// Opening the folder itself for the right to add a file asks its access
// list, as creating a file would.
bool current_folder_takes_new_files()
{
    const HANDLE folder =
        CreateFileW(L".", FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(folder);
    return true;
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

bool is_terminal(std::FILE* file)
{
    return _isatty(_fileno(file)) != 0;
}

} // namespace zema
