#pragma once

#include <string_view>

namespace zema {

// True when the name holds ".M86" or ".M26" anywhere, byte for byte and
// case-sensitive.
bool is_selected(std::string_view name);

enum class FileNameRules { posix, windows };

#ifdef _WIN32
inline constexpr FileNameRules native_file_name_rules = FileNameRules::windows;
#else
inline constexpr FileNameRules native_file_name_rules = FileNameRules::posix;
#endif

// True when Windows opens a device, not a file, under this name: its part
// before the first dot, trailing spaces dropped and in any case, is CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$.
bool is_reserved_device_name(std::string_view name);

// True when the name can only mean a file in the current folder: no slash,
// backslash or colon, and under Windows rules no device name. Every other
// name is refused, so nothing is ever written outside the current folder.
bool is_plain_file_name(std::string_view name, FileNameRules rules = native_file_name_rules);

} // namespace zema
