#pragma once

// Which entry names may be used as a file's name in the current folder.
// The rules look at characters, not bytes: in a double-byte code page such
// as Shift_JIS the second byte of a character may be 0x5C, the byte of a
// backslash, and is still part of that character.

#include <string_view>

namespace zema {

enum class FileNameRules { posix, windows };

#ifdef _WIN32
inline constexpr FileNameRules native_file_name_rules = FileNameRules::windows;
#else
inline constexpr FileNameRules native_file_name_rules = FileNameRules::posix;
#endif

// The code page a name's bytes are read in, which decides where each of its
// characters starts.
enum class CodePage {
    shift_jis,   // 932: 0x81-0x9F and 0xE0-0xFC start a double-byte character
    single_byte, // 1252 and the like: every byte is a character
#ifdef _WIN32
    ansi, // the process's ANSI code page, in which Windows reads file names
#endif
};

// Linux reads names as code page 932, their home encoding; Windows in its
// ANSI code page (932 on a Japanese system).
#ifdef _WIN32
inline constexpr CodePage native_code_page = CodePage::ansi;
#else
inline constexpr CodePage native_code_page = CodePage::shift_jis;
#endif

// True when the byte starts a double-byte character in the code page.
bool is_lead_byte(unsigned char byte, CodePage code_page);

// True when Windows opens a device, not a file, under this name: its part
// before the first dot, trailing spaces dropped and in any case, is CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$.
bool is_reserved_device_name(std::string_view name, CodePage code_page = native_code_page);

// True when the name can only mean a file in the current folder: no control
// byte (0x01-0x1F, 0x7F), no slash or colon byte, no backslash character,
// and under Windows rules no device name. Every other name is refused, so
// nothing is ever written outside the current folder, and no name breaks a
// listing or a script.
bool is_plain_file_name(std::string_view name, FileNameRules rules = native_file_name_rules,
                        CodePage code_page = native_code_page);

} // namespace zema
