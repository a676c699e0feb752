#include "extractor/file_name.h"

#include <array>
#include <cstddef>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zema {

bool is_lead_byte(unsigned char byte, CodePage code_page)
{
    if (byte < 0x80) { // no code page that Windows reads names in has an ASCII lead byte
        return false;
    }
    switch (code_page) {
    case CodePage::shift_jis:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case CodePage::single_byte:
        return false;
#ifdef _WIN32
    case CodePage::ansi:
        return IsDBCSLeadByteEx(CP_ACP, byte) != 0;
#endif
    }
    return false;
}

namespace {

// Where the character after the one at `at` starts. A lead byte takes the
// next byte as its second, whatever it is, as Windows' conversion does.
std::size_t next_character(std::string_view name, std::size_t at, CodePage code_page)
{
    const bool double_byte =
        is_lead_byte(static_cast<unsigned char>(name[at]), code_page) && at + 1 < name.size();
    return at + (double_byte ? 2 : 1);
}

// Where the first dot that is a character of its own stands, or the size.
std::size_t first_dot(std::string_view name, CodePage code_page)
{
    for (std::size_t at = 0; at < name.size(); at = next_character(name, at, code_page)) {
        if (name[at] == '.') {
            return at;
        }
    }
    return name.size();
}

constexpr char ascii_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

// A control byte, a slash or a colon is never the second byte of a
// double-byte character (those are 0x40 and above), so these are refused
// wherever they stand.
constexpr bool is_refused_byte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || byte == '/' || byte == ':';
}

} // namespace

bool is_reserved_device_name(std::string_view name, CodePage code_page)
{
    std::string_view stem = name.substr(0, first_dot(name, code_page));
    // A device name is ASCII, so its trailing spaces are characters of their own.
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 6> plain_devices = {"CON", "PRN",    "AUX",
                                                                      "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain_devices) {
        if (equals_ignoring_ascii_case(stem, device)) {
            return true;
        }
    }
    const bool numbered_port = stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
                               (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                                equals_ignoring_ascii_case(stem.substr(0, 3), "LPT"));
    return numbered_port;
}

bool is_plain_file_name(std::string_view name, FileNameRules rules, CodePage code_page)
{
    for (const char c : name) {
        if (is_refused_byte(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    for (std::size_t at = 0; at < name.size(); at = next_character(name, at, code_page)) {
        if (name[at] == '\\') {
            return false;
        }
    }
    return rules != FileNameRules::windows || !is_reserved_device_name(name, code_page);
}

} // namespace zema
