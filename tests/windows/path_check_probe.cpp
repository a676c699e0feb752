// Opens one path with CreateFileW, under the path check of the tests' build
// of the Windows program, to show that the check is in force:
//   path_check_probe short | long | prefixed
// "short" is a relative name, "long" a relative path of 300 characters and
// "prefixed" that path, absolute, with the long-path prefix. The probe exits
// 0 when the call returns, whatever it answered; the check ends it first
// for "long" alone.

#include <string>
#include <string_view>
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const std::string_view form = argv[1];
    const std::wstring deep = std::wstring(150, L'a') + L"\\" + std::wstring(149, L'b');
    std::wstring path = L"short.txt";
    if (form == "long") {
        path = deep;
    } else if (form == "prefixed") {
        path = L"\\\\?\\C:\\" + deep;
    } else if (form != "short") {
        return 2;
    }
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return 0;
}
