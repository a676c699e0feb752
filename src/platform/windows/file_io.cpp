#include "file_io.h"

#include "windows/access_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <share.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <bcrypt.h>

namespace zema {

namespace {

std::error_code system_error_of(DWORD error)
{
    return {static_cast<int>(error), std::system_category()};
}

// The error that the last failed call left for GetLastError.
std::error_code last_error()
{
    return system_error_of(GetLastError());
}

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

// The path as every file call here takes it: absolute and with the prefix
// that lifts the limit of MAX_PATH on the whole path (\\?\, and \\?\UNC\ for
// a network path), so that a deep folder works without the system's
// long-path setting. The prefix also stops Windows from reading the path,
// which GetFullPathNameW has done by then (. and .., separators, trailing
// dots and spaces), and the names the run makes are checked before. A plain
// name is a file of the folder the run entered, or else of the current one.
SystemName full_path(const SystemName& path)
{
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
        return path;
    }
    if (!entered_folder.empty() && (path == L"." || is_plain_name(path))) {
        return path == L"." ? entered_folder : entered_folder + path;
    }
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return path; // for the call to fail on, as it would have
    }
    SystemName full(needed, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// Every share mode: another program may read, write and delete the file
// while this one holds it open.
constexpr DWORD share_everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// What tells the open file from every other: the volume's serial number
// and the file's ID. FileIdInfo gives the 128-bit ID (Windows 8 and later),
// which on ReFS is the only one that is unique: there the 64-bit index of
// BY_HANDLE_FILE_INFORMATION need not be. Where the system or the volume
// gives no FileIdInfo, the 64-bit index. Zero when neither is given.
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
        return {id.VolumeSerialNumber, low, high};
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(file, &information) == 0) {
        return {};
    }
    return {information.dwVolumeSerialNumber,
            std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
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

namespace {

// A file that an antivirus or an indexer holds for a moment, or one that
// is still going after its deletion: a create or a move is tried this many
// times, this far apart.
constexpr int busy_attempts = 10;
constexpr DWORD busy_pause_ms = 50;

bool is_busy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

} // namespace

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

// What the folder's listing holds under a name, as FindFirstFileW finds
// it: a long name, of which the given one may be the 8.3 short name, or the
// name itself in any letter case. The names of the run's files hold no
// wildcard.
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
Found inspect_name(const SystemName& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(full_path(name).c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        const bool not_found = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        const Listed listed = listed_as(name);
        if (listed == Listed::other_name) {
            return {FoundAtName::alias, {}};
        }
        return {not_found && listed == Listed::nothing ? FoundAtName::nothing
                                                       : FoundAtName::link_or_special,
                {}};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {FoundAtName::folder, {}, identity_of(name)};
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 || !may_write(name)) {
        return {FoundAtName::read_only, {}, identity_of(name)};
    }
    if (!is_own_name(name)) {
        return {FoundAtName::alias, {}};
    }
    const ReplacedFile kept = {
        data.dwFileAttributes & kept_attributes,
        static_cast<std::int64_t>(std::uint64_t{data.ftCreationTime.dwHighDateTime} << 32 |
                                  data.ftCreationTime.dwLowDateTime),
    };
    return {FoundAtName::writable_file, kept, identity_of(name)};
}

// None of POSIX's rules for owners apply.
Runner this_runner()
{
    return {};
}

// Opening the folder itself for the right to add a file asks its access
// list, as creating a file would; only access denied is its refusal. That
// open also meets the share modes of the folder's other holders, which a
// creation in the folder does not: a sharing violation, or any other
// answer, leaves the create to be tried and to report what the system
// says. Where the file system makes 8.3 short names (FAT always, NTFS where
// enabled), a new file of a long name gets one. Windows' file names ignore
// letter case.
FolderFacts look_at_current_folder(const SystemName&)
{
    const OpenFile folder(CreateFileW(full_path(L".").c_str(), FILE_ADD_FILE, share_everything,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD error = folder.handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    FolderFacts facts;
    facts.takes_new_files = error != ERROR_ACCESS_DENIED;
    facts.short_names = true;
    facts.letter_case = LetterCase::folded;
    return facts;
}

namespace {

// Memory that the security functions allocated, freed when this goes.
struct SystemMemory {
    void* memory = nullptr;

    SystemMemory() = default;
    SystemMemory(const SystemMemory&) = delete;
    SystemMemory& operator=(const SystemMemory&) = delete;
    ~SystemMemory() { LocalFree(memory); }
};

// What a replacement goes without, as on POSIX: what this process may not
// read or set, and what the file system does not have (FAT has neither
// access lists nor streams).
bool may_be_left_out(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER;
}

// No error for one that a replacement may go without.
std::error_code unless_left_out(DWORD error)
{
    return error == ERROR_SUCCESS || may_be_left_out(error) ? std::error_code()
                                                            : system_error_of(error);
}

bool same_access_list(const ACL* one, const ACL* other)
{
    if (one == nullptr || other == nullptr) {
        return one == other;
    }
    return one->AclSize == other->AclSize && std::memcmp(one, other, one->AclSize) == 0;
}

// The replacement, a new file of the same folder, got the folder's
// inheritable entries; the replaced file's list is set on it only where the
// two differ, as they do for a list protected from the folder's or holding
// entries of its own. An unprotected list is given its explicit entries
// alone, and the system adds the folder's; a protected list gets none from
// the folder, so it is given whole.
std::error_code take_access_list(HANDLE replaced, SystemName& file_path)
{
    PACL list = nullptr;
    SystemMemory descriptor;
    DWORD error = GetSecurityInfo(replaced, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &list, nullptr, &descriptor.memory);
    if (error != ERROR_SUCCESS) {
        return unless_left_out(error);
    }
    PACL given = nullptr;
    SystemMemory given_descriptor;
    error = GetNamedSecurityInfoW(file_path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &given, nullptr, &given_descriptor.memory);
    if (error == ERROR_SUCCESS && same_access_list(list, given)) {
        return {};
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor.memory, &control, &revision);
    const bool is_protected = (control & SE_DACL_PROTECTED) != 0;
    std::vector<std::uint32_t> explicit_list;
    if (list != nullptr && !is_protected) {
        if (!explicit_entries(*list, explicit_list)) {
            return system_error_of(ERROR_INVALID_ACL);
        }
        list = reinterpret_cast<PACL>(explicit_list.data());
    }
    const SECURITY_INFORMATION protection =
        is_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
    error = SetNamedSecurityInfoW(file_path.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | protection, nullptr, nullptr, list,
                                  nullptr);
    return unless_left_out(error);
}

// The copy is flushed as the file's own data is: a power loss after the
// move must not leave the stream short.
std::error_code copy_stream(const SystemName& from, const SystemName& to,
                            std::vector<std::uint8_t>& buffer)
{
    const OpenFile in(
        CreateFileW(from.c_str(), GENERIC_READ, share_everything, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (in.handle == INVALID_HANDLE_VALUE) {
        return unless_left_out(GetLastError());
    }
    OpenFile out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (out.handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    buffer.resize(std::size_t{64} << 10);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return last_error();
        }
        if (got == 0) {
            break;
        }
        if (const std::error_code error = write_all(out.handle, std::span(buffer.data(), got))) {
            return error;
        }
    }
    if (FlushFileBuffers(out.handle) == 0) {
        return last_error();
    }
    return close_file(std::exchange(out.handle, INVALID_HANDLE_VALUE));
}

// The named data streams, such as the Zone.Identifier that marks a file
// from the internet; the file's own data is the stream "::$DATA". The list
// is asked of the handle, which stands for a link itself, not for what it
// points to.
std::error_code take_streams(HANDLE replaced, const SystemName& replaced_path,
                             const SystemName& file_path)
{
    std::vector<std::uint64_t> list(512); // 8-byte aligned, as FILE_STREAM_INFO needs
    while (GetFileInformationByHandleEx(replaced, FileStreamInfo, list.data(),
                                        static_cast<DWORD>(list.size() * sizeof list[0])) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) {
            return {}; // no stream at all
        }
        if (error != ERROR_MORE_DATA) {
            return unless_left_out(error);
        }
        list.resize(list.size() * 2);
    }
    std::vector<std::uint8_t> buffer;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list.data());
    for (DWORD at = 0;;) {
        const auto* stream = reinterpret_cast<const FILE_STREAM_INFO*>(bytes + at);
        const std::wstring_view name(stream->StreamName,
                                     stream->StreamNameLength / sizeof(wchar_t));
        if (name != L"::$DATA") {
            if (const std::error_code error = copy_stream(replaced_path + SystemName(name),
                                                          file_path + SystemName(name), buffer)) {
                return error;
            }
        }
        if (stream->NextEntryOffset == 0) {
            return {};
        }
        at += stream->NextEntryOffset;
    }
}

} // namespace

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

std::error_code flush_folder()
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

std::error_code permission_denied()
{
    return system_error_of(ERROR_ACCESS_DENIED);
}

bool is_folder(const SystemName& path)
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
std::error_code enter_folder(const SystemName& path)
{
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

// Windows' folders fold letter case (look_at_current_folder): a folder
// said to keep it, as a test's may be, keys each name as it is.
SystemName file_name_key(const SystemName& name, LetterCase letter_case)
{
    SystemName key = name;
    if (letter_case == LetterCase::folded && !key.empty()) {
        CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    }
    return key;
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
