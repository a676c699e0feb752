/*
 * Judges decoded names by character, in tests that run from the rules common to both systems to
 * those of Windows alone, and gives the first refusal met. Letter case is folded for ASCII only,
 * which is all that the device names need. The refusal's word and reason are looked up separately,
 * so judging a name builds no text.
 */
#include "file_name.h"

#include <algorithm>
#include <array>

namespace zema {

namespace {

constexpr char32_t ascii_upper(char32_t c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// The four-iterator std::equal compares lengths too, so a mere prefix does not match.
bool equals_ignoring_ascii_case(std::u32string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char32_t x, char y) {
        return ascii_upper(x) == ascii_upper(static_cast<char32_t>(y));
    });
}

constexpr bool is_separator(char32_t c)
{
    return c == '/' || c == '\\' || c == ':';
}

// Windows gives these a meaning in names, as wildcards and redirections.
constexpr bool is_windows_reserved(char32_t c)
{
    return c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*';
}

} // namespace

std::string_view refusal_name(NameRefusal refusal)
{
    switch (refusal) {
    case NameRefusal::path:
        return "path";
    case NameRefusal::control:
        return "control";
    case NameRefusal::device:
        return "device";
    case NameRefusal::undecodable:
        return "undecodable";
    case NameRefusal::no_converter:
        return "no-converter";
    }
    return "";
}

std::string_view refusal_reason(NameRefusal refusal)
{
    switch (refusal) {
    case NameRefusal::path:
        return "the name holds a character that makes it a path or another name";
    case NameRefusal::control:
        return "the name holds a control character";
    case NameRefusal::device:
        return "the name is a device's name";
    case NameRefusal::undecodable:
        return "the name holds a byte that starts no character of code page 932";
    case NameRefusal::no_converter:
        return "the system cannot decode code page 932";
    }
    return "";
}

bool is_reserved_device_name(std::u32string_view name)
{
    // Without a dot, find gives npos and substr keeps the whole name. "nul .txt" gives "nul ",
    // which the loop trims to "nul", a match for NUL.
    std::u32string_view stem = name.substr(0, name.find(U'.'));
    while (!stem.empty() && stem.back() == U' ') {
        stem.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 6> plain_devices = {"CON", "PRN",    "AUX",
                                                                      "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain_devices) {
        if (equals_ignoring_ascii_case(stem, device)) {
            return true;
        }
    }
    // The size test comes first, so that stem[3] exists. "com1" matches; "COM0" fails on its digit
    // and "COM10" on its length.
    const bool numbered_port = stem.size() == 4 && stem[3] >= U'1' && stem[3] <= U'9' &&
                               (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                                equals_ignoring_ascii_case(stem.substr(0, 3), "LPT"));
    return numbered_port;
}

std::optional<NameRefusal> judge_file_name(std::u32string_view name, FileNameRules rules)
{
    // Also keeps the calls of back() further down valid, as they need at least one character.
    if (name.empty()) {
        return NameRefusal::path;
    }
    // Tested before the separators, so a name with both a tab and a slash is refused as control.
    if (std::any_of(name.begin(), name.end(), is_control_character)) {
        return NameRefusal::control;
    }
    if (std::any_of(name.begin(), name.end(), is_separator)) {
        return NameRefusal::path;
    }
    if (rules == FileNameRules::posix) {
        return std::nullopt;
    }
    // Runs before the device test, so "CON." is refused as path, while "CON.txt" gets past here
    // and is refused as device.
    if (std::any_of(name.begin(), name.end(), is_windows_reserved) || name.back() == U'.' ||
        name.back() == U' ') {
        return NameRefusal::path;
    }
    if (is_reserved_device_name(name)) {
        return NameRefusal::device;
    }
    return std::nullopt;
}

} // namespace zema
