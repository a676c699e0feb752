#pragma once

// Which decoded names may be used as a file's name in the current folder.
// The rules look at characters, after decoding, so that what they judge is
// what the system is given.

#include "system_types.h"

#include <optional>
#include <string_view>

namespace zema {

// Whose rules decide which names a file may have: beyond POSIX's, Windows
// keeps some characters and device names for itself. Both rule sets can be
// asked for on every platform, for the tests and the fuzz target.
enum class FileNameRules { posix, windows };
inline constexpr FileNameRules native_file_name_rules =
    is_windows ? FileNameRules::windows : FileNameRules::posix;

// Why a selected entry's name gives no file. Each has a name of its own.
enum class NameRefusal {
    path,         // a slash, backslash or colon; under Windows rules also < > " | ? *
                  // or a trailing dot or space, which Windows drops: another
                  // place or another file than the name says
    control,      // a control character: C0, DEL or C1
    device,       // under Windows rules: a device, not a file
    undecodable,  // a byte that starts no character of code page 932
    no_converter, // the system cannot decode code page 932
};

// Each refusal's word, which --list shows, and what it means, in a few
// words, for the line on standard error.
struct NameRefusalText {
    NameRefusal refusal;
    std::string_view name;
    std::string_view reason;
};

inline constexpr NameRefusalText name_refusals[] = {
    {NameRefusal::path, "path", "the name holds a character that makes it a path or another name"},
    {NameRefusal::control, "control", "the name holds a control character"},
    {NameRefusal::device, "device", "the name is a device's name"},
    {NameRefusal::undecodable, "undecodable",
     "the name holds a byte that starts no character of code page 932"},
    {NameRefusal::no_converter, "no-converter", "the system cannot decode code page 932"},
};

// The refusal's word and meaning, from name_refusals.
std::string_view refusal_name(NameRefusal refusal);
std::string_view refusal_reason(NameRefusal refusal);

// True when Windows opens a device, not a file, under this name: its part
// before the first dot, trailing spaces dropped and in any case, is CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$.
bool is_reserved_device_name(std::u32string_view name);

// Nothing when the name can only mean a file in the current folder, and
// shows as it is; otherwise why not. Every other name is refused, so nothing
// is ever written outside the current folder, no name breaks a listing or a
// script, and no file is written under another name than its line shows.
std::optional<NameRefusal> judge_file_name(std::u32string_view name,
                                           FileNameRules rules = native_file_name_rules);

// C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F).
constexpr bool is_control_character(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace zema
