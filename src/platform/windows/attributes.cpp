// What a replacement takes of the replaced file beyond its data and its
// attributes: its access list, and its named data streams.

#include "windows/attributes.h"

#include "file_io.h"
#include "windows/common.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>

namespace zema {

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

} // namespace

// No error for one that a replacement may go without.
std::error_code unless_left_out(DWORD error)
{
    return error == ERROR_SUCCESS || may_be_left_out(error) ? std::error_code()
                                                            : system_error_of(error);
}

// Each entry starts with an ACE_HEADER whose AceSize counts the whole entry;
// the entries follow the ACL header, within AclSize.
bool explicit_entries(const ACL& list, std::vector<std::uint32_t>& into)
{
    into.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&list);
    const std::size_t end = list.AclSize;
    if (end < sizeof(ACL)) {
        return false;
    }
    std::vector<std::uint8_t> kept;
    WORD count = 0;
    std::size_t at = sizeof(ACL);
    for (WORD entry = 0; entry < list.AceCount; ++entry) {
        ACE_HEADER header;
        if (end - at < sizeof header) {
            return false;
        }
        std::memcpy(&header, bytes + at, sizeof header);
        if (header.AceSize < sizeof header || header.AceSize > end - at) {
            return false;
        }
        if ((header.AceFlags & INHERITED_ACE) == 0) {
            kept.insert(kept.end(), bytes + at, bytes + at + header.AceSize);
            ++count;
        }
        at += header.AceSize;
    }
    ACL own = list;
    own.AclSize = static_cast<WORD>(sizeof(ACL) + kept.size()); // no more than AclSize
    own.AceCount = count;
    own.Sbz1 = 0;
    own.Sbz2 = 0;
    into.assign((own.AclSize + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t), 0);
    auto* out = reinterpret_cast<std::uint8_t*>(into.data());
    std::memcpy(out, &own, sizeof own);
    if (!kept.empty()) {
        std::memcpy(out + sizeof own, kept.data(), kept.size());
    }
    return true;
}

namespace {

bool same_access_list(const ACL* one, const ACL* other)
{
    if (one == nullptr || other == nullptr) {
        return one == other;
    }
    return one->AclSize == other->AclSize && std::memcmp(one, other, one->AclSize) == 0;
}

} // namespace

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

namespace {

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

} // namespace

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

} // namespace zema
