/*
 * Works on paths purely as text: joins and splits them, turns them into keys for comparison and
 * derives short names. The narrow and wide overloads at the end forward to one template for each
 * rule, so that both forms follow the same code; file_name_key instead picks one of two folding
 * loops, which share one function of letter ranges. Directory keys are built from the join and,
 * under Windows rules, the name folding, so a change to either changes those keys too.
 */
#include "paths.h"

#include "text.h"

#include <algorithm>

namespace zema {

namespace {

template <class Char> using String = std::basic_string<Char>;
template <class Char> using View = std::basic_string_view<Char>;

template <class Char> constexpr bool is_separator(Char c, PathRules rules)
{
    return c == Char('/') || (rules == PathRules::windows && c == Char('\\'));
}

// "C:" and what follows it, a path from a drive's current directory.
template <class Char> constexpr bool has_drive(View<Char> path, PathRules rules)
{
    return rules == PathRules::windows && path.size() >= 2 && path[1] == Char(':');
}

template <class Char> bool ends_folder_in(View<Char> path, PathRules rules)
{
    // A drive counts only when it is the whole path: "C:" joined with "a" must give "C:a", since
    // "C:\a" would start at the drive's root, while "C:dir" still needs a separator.
    return (!path.empty() && is_separator(path.back(), rules)) ||
           (path.size() == 2 && has_drive(path, rules));
}

template <class Char>
String<Char> path_in_folder_in(View<Char> folder, std::string_view name, PathRules rules)
{
    String<Char> path(folder);
    if (!path.empty() && !ends_folder_in(View<Char>(path), rules)) {
        path += rules == PathRules::windows ? Char('\\') : Char('/');
    }
    for (const char c : name) {
        path += static_cast<Char>(c);
    }
    return path;
}

template <class Char> String<Char> folder_of_in(View<Char> path, PathRules rules)
{
    // The cut falls just after the separator found, which keeps it: "a/b/c" stops at 4 and gives
    // "a/b/".
    for (std::size_t at = path.size(); at > 0; --at) {
        if (is_separator(path[at - 1], rules)) {
            return String<Char>(path.substr(0, at));
        }
    }
    return has_drive(path, rules) ? String<Char>(path.substr(0, 2)) : String<Char>();
}

// The upper case of the lower-case letters that code page 932 holds, and
// the final sigma's.
constexpr char32_t upper_case_of(char32_t c)
{
    // Tested first because 0x3C2 also lies in the Greek range below, where subtracting 0x20 would
    // give 0x3A2, which is no letter.
    if (c == 0x3C2) {
        return 0x3A3;
    }
    if ((c >= U'a' && c <= U'z') || (c >= 0x3B1 && c <= 0x3C9) || (c >= 0x430 && c <= 0x44F) ||
        (c >= 0xFF41 && c <= 0xFF5A)) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    if (c >= 0x2170 && c <= 0x217F) {
        return c - 0x10;
    }
    return c;
}

// Each lead byte gives its sequence's length, whatever the bytes after it.
std::string upper_case_of(std::string_view name)
{
    std::string key;
    for (std::size_t at = 0; at < name.size();) {
        const auto lead = static_cast<unsigned char>(name[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // ASCII, a stray continuation byte and a lead whose sequence would run past the end are
        // taken one byte at a time. Values from 0x80 to 0xFF lie in no folded range, so only ASCII
        // letters change here.
        if (lead < 0xC0 || at + length > name.size()) {
            key += static_cast<char>(upper_case_of(lead));
            ++at;
            continue;
        }
        // The mask drops the lead's length bits: for 0xD1 0x91, 0xD1 & 0x1F gives 0x11, the loop
        // makes that 0x451, and its capital 0x401 is appended.
        char32_t c = lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) {
            c = c << 6 | (static_cast<unsigned char>(name[at + next]) & 0x3F);
        }
        const char32_t upper = upper_case_of(c);
        append_utf8(std::u32string_view(&upper, 1), key);
        at += length;
    }
    return key;
}

// Each letter that it folds is one UTF-16 unit.
std::wstring upper_case_of(std::wstring_view name)
{
    std::wstring key;
    for (const wchar_t c : name) {
        // Surrogate halves, 0xD800 to 0xDFFF, lie in no folded range and pass through unchanged.
        key += static_cast<wchar_t>(upper_case_of(static_cast<char32_t>(c)));
    }
    return key;
}

template <class Char> String<Char> folder_key_in(View<Char> folder, PathRules rules)
{
    static constexpr Char current[] = {Char('.'), Char('\0')};
    // Joining an empty name only adds the separator. An empty folder would get none, so it becomes
    // "." first and shares that key. Nothing is resolved: "a" and "./a" keep different keys.
    String<Char> path = path_in_folder_in(folder.empty() ? View<Char>(current) : folder, "", rules);
    if (rules == PathRules::posix) {
        return path;
    }
    std::replace(path.begin(), path.end(), Char('/'), Char('\\'));
    return file_name_key(path, LetterCase::insensitive);
}

// The characters that a short name may hold as they are.
template <class Char> bool fits_short_name(Char c)
{
    constexpr std::string_view marks = "!#$%&'()-@^_`{}~";
    // Lower case does not fit, and the narrowing to char needs ASCII, so the text must have gone
    // through ascii_upper_case first.
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(static_cast<char>(c)) != std::string_view::npos;
}

// The name upper-cased, or nothing when it holds more than printable ASCII.
template <class Char> std::optional<String<Char>> ascii_upper_case(View<Char> name)
{
    String<Char> upper;
    for (const Char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
        upper += c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
    }
    return upper;
}

// At most that many characters of the part, without spaces and dots, each
// that a short name may not hold made "_".
template <class Char> String<Char> short_part(const String<Char>& part, std::size_t most)
{
    String<Char> kept;
    for (const Char c : part) {
        // The limit counts characters kept, not read, so skipped spaces and dots use up none of
        // it.
        if (kept.size() == most) {
            break;
        }
        if (c != ' ' && c != '.') {
            kept += fits_short_name(c) ? c : static_cast<Char>('_');
        }
    }
    return kept;
}

template <class Char> std::optional<String<Char>> short_name_in(View<Char> name, int number)
{
    const std::optional<String<Char>> upper = ascii_upper_case(name);
    if (!upper) {
        return std::nullopt;
    }
    const std::size_t dot = upper->rfind('.');
    // A dot in first place starts no extension: ".profile" is all base and gives "PROFIL~1".
    const bool has_extension = dot != String<Char>::npos && dot > 0;
    const String<Char> base = has_extension ? upper->substr(0, dot) : *upper;
    const String<Char> extension = has_extension ? upper->substr(dot + 1) : String<Char>();
    const auto fits = [](Char c) { return fits_short_name(c); };
    if (!base.empty() && base.size() <= 8 && extension.size() <= 3 &&
        std::all_of(base.begin(), base.end(), fits) &&
        std::all_of(extension.begin(), extension.end(), fits)) {
        return std::nullopt;
    }
    String<Char> shortened = short_part(base, 6);
    if (shortened.empty()) {
        return std::nullopt;
    }
    shortened += static_cast<Char>('~');
    // Makes one digit, so the number must stay within 0 to 9.
    shortened += static_cast<Char>('0' + number);
    const String<Char> short_extension = short_part(extension, 3);
    if (!short_extension.empty()) {
        shortened += static_cast<Char>('.');
        shortened += short_extension;
    }
    // For "a+b c.d.jpeg" and 2, the base "A+B C.D" shortens to "A_BCD" and the extension to "JPE",
    // which gives "A_BCD~2.JPE".
    return shortened;
}

} // namespace

bool ends_directory(std::string_view path, PathRules rules)
{
    return ends_folder_in(path, rules);
}

bool ends_directory(std::wstring_view path, PathRules rules)
{
    return ends_folder_in(path, rules);
}

std::string path_in_directory(std::string_view folder, std::string_view name, PathRules rules)
{
    return path_in_folder_in(folder, name, rules);
}

std::wstring path_in_directory(std::wstring_view folder, std::string_view name, PathRules rules)
{
    return path_in_folder_in(folder, name, rules);
}

std::string directory_of(std::string_view path, PathRules rules)
{
    return folder_of_in(path, rules);
}

std::wstring directory_of(std::wstring_view path, PathRules rules)
{
    return folder_of_in(path, rules);
}

std::string file_name_key(std::string_view name, LetterCase letter_case)
{
    // LetterCase::unknown keeps the name as it is, just as sensitive does.
    return letter_case == LetterCase::insensitive ? upper_case_of(name) : std::string(name);
}

std::wstring file_name_key(std::wstring_view name, LetterCase letter_case)
{
    return letter_case == LetterCase::insensitive ? upper_case_of(name) : std::wstring(name);
}

std::string directory_key(std::string_view folder, PathRules rules)
{
    return folder_key_in(folder, rules);
}

std::wstring directory_key(std::wstring_view folder, PathRules rules)
{
    return folder_key_in(folder, rules);
}

std::optional<std::string> short_name(std::string_view name, int number)
{
    return short_name_in(name, number);
}

std::optional<std::wstring> short_name(std::wstring_view name, int number)
{
    return short_name_in(name, number);
}

} // namespace zema
