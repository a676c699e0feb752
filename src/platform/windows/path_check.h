#pragma once

// For the tests' build of the Windows program (ZEMA_CHECK_WINDOWS_PATHS),
// included before everything else in each Windows source of the platform:
// every file call of the program is given its path through a check that
// stops the program when the path lacks the long-path prefix and its full
// form is longer than MAX_PATH allows. Such a call works under wine, which
// does not enforce the limit, and fails on Windows.
//
// Each macro names its own function again, which the preprocessor leaves
// alone within its own expansion. The headers that declare the functions
// come first, so that their declarations are not rewritten.

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <io.h>

namespace zema::path_check {

// A status that no run ends with; abort's, 3, is a damaged archive's.
constexpr int failed_status = 99;

// GetFullPathNameW's size of a path counts its terminating null; it is 0
// for a path that has no full form, which the call then fails on.
template <typename Char> Char* checked(Char* path, const char* call)
{
    const bool prefixed = std::wcsncmp(path, L"\\\\?\\", 4) == 0;
    const DWORD full_size = prefixed ? 0 : GetFullPathNameW(path, 0, nullptr, nullptr);
    if (full_size > MAX_PATH) {
        std::fprintf(stderr, "%s was given a path of %lu characters without \\\\?\\\n", call,
                     static_cast<unsigned long>(full_size - 1));
        std::_Exit(failed_status);
    }
    return path;
}

} // namespace zema::path_check

#define ZEMA_CHECKED(path, call) zema::path_check::checked(path, #call)
#define _wsopen_s(descriptor, path, ...)                                                           \
    _wsopen_s(descriptor, ZEMA_CHECKED(path, _wsopen_s), __VA_ARGS__)
#define CreateFileW(path, ...) CreateFileW(ZEMA_CHECKED(path, CreateFileW), __VA_ARGS__)
#define DeleteFileW(path) DeleteFileW(ZEMA_CHECKED(path, DeleteFileW))
#define FindFirstFileW(path, ...) FindFirstFileW(ZEMA_CHECKED(path, FindFirstFileW), __VA_ARGS__)
#define GetFileAttributesW(path) GetFileAttributesW(ZEMA_CHECKED(path, GetFileAttributesW))
#define GetFileAttributesExW(path, ...)                                                            \
    GetFileAttributesExW(ZEMA_CHECKED(path, GetFileAttributesExW), __VA_ARGS__)
#define GetNamedSecurityInfoW(path, ...)                                                           \
    GetNamedSecurityInfoW(ZEMA_CHECKED(path, GetNamedSecurityInfoW), __VA_ARGS__)
#define SetNamedSecurityInfoW(path, ...)                                                           \
    SetNamedSecurityInfoW(ZEMA_CHECKED(path, SetNamedSecurityInfoW), __VA_ARGS__)
#define MoveFileExW(from, to, flags)                                                               \
    MoveFileExW(ZEMA_CHECKED(from, MoveFileExW), ZEMA_CHECKED(to, MoveFileExW), flags)
