/*
 * Decides from the bytes of a name alone whether an entry is selected and whether its name may
 * become a file. The two answers are independent, and a caller needs both. The device test is
 * reached only under Windows rules and only for a name without separators; it ignores ASCII case,
 * which the selection does not.
 */
#include "extractor/selection.h"

#include <array>

namespace zema {

bool is_selected(std::string_view name)
{
    return name.find(".M86") != std::string_view::npos ||
           name.find(".M26") != std::string_view::npos;
}

namespace {

constexpr char ascii_upper(char c)
{
    // Bytes beyond ASCII come back unchanged, whether char is signed or not.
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

} // namespace

bool is_reserved_device_name(std::string_view name)
{
    // Without a dot, find gives npos and the stem is the whole name. "aux .M86" gives "aux ", then
    // "aux", which matches AUX.
    std::string_view stem = name.substr(0, name.find('.'));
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
    // The size test comes first and keeps stem[3] in range. COM0 and COM10 are ordinary names.
    const bool numbered_port = stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
                               (equals_ignoring_ascii_case(stem.substr(0, 3), "COM") ||
                                equals_ignoring_ascii_case(stem.substr(0, 3), "LPT"));
    return numbered_port;
}

bool is_plain_file_name(std::string_view name, FileNameRules rules)
{
    if (name.find_first_of("/\\:") != std::string_view::npos) {
        return false;
    }
    return rules != FileNameRules::windows || !is_reserved_device_name(name);
}

} // namespace zema
