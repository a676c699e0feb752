// Which decoded names may name a file in the current folder, under each
// platform's rules.

#include "file_name.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

std::string printable(std::u32string_view name)
{
    std::string text;
    for (const char32_t c : name) {
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '#';
    }
    return text;
}

TEST(JudgeFileName, RefusesEachClassUnderItsRules)
{
    struct Case {
        std::u32string name;
        std::optional<NameRefusal> posix = std::nullopt;
        std::optional<NameRefusal> windows = std::nullopt;
    };
    const auto path = NameRefusal::path;
    const auto control = NameRefusal::control;
    const auto device = NameRefusal::device;
    const Case cases[] = {
        // Plain names, Japanese ones with the characters whose Shift_JIS
        // second byte is 0x5C among them.
        {.name = U"A.M86"},
        {.name = U"..M86"},
        {.name = U"\u30BD\u30CA\u30BF.M86"}, // "ソナタ.M86"
        {.name = U"\u2015\u5341\u8868.M26"}, // "―十表.M26"
        {.name = U"\u00A5~ .M86"},           // "¥" is not a backslash
        {.name = U"COM0.M86"},
        {.name = U"LPT.M86"},
        {.name = U"NULL.M86"},
        {.name = U"CO N.M86"},
        {.name = U"\uFF23\uFF2F\uFF2E.M86"}, // full-width "CON"
        // Another place: separators on both platforms.
        {.name = U"../X.M86", .posix = path, .windows = path},
        {.name = U"..\\X.M86", .posix = path, .windows = path},
        {.name = U"\u30BD\\X.M86", .posix = path, .windows = path},
        {.name = U"C:X.M86", .posix = path, .windows = path},
        {.name = U"X.M86:ads", .posix = path, .windows = path},
        // Controls: C0, DEL and C1.
        {.name = U"\x1B[2J.M86", .posix = control, .windows = control},
        {.name = U"A\nB.M86", .posix = control, .windows = control},
        {.name = U"\x01\x1F.M86", .posix = control, .windows = control},
        {.name = U"\x7F.M86", .posix = control, .windows = control},
        {.name = U"\u0080.M86", .posix = control, .windows = control},
        {.name = U"\u009F.M86", .posix = control, .windows = control},
        {.name = U"X.M86\r", .posix = control, .windows = control},
        // Windows: its reserved characters, and a trailing dot or space,
        // which it drops.
        {.name = U"A<B.M86", .windows = path},
        {.name = U"A>B.M86", .windows = path},
        {.name = U"A\"B.M86", .windows = path},
        {.name = U"A|B.M86", .windows = path},
        {.name = U"A?.M86", .windows = path},
        {.name = U"*.M86", .windows = path},
        {.name = U"KEEP.M86.", .windows = path},
        {.name = U"KEEP.M86 ", .windows = path},
        // Windows: device names, in any case, before the first dot, with
        // trailing spaces dropped.
        {.name = U"NUL.M86", .windows = device},
        {.name = U"con.m86", .windows = device},
        {.name = U"CON  .M86", .windows = device},
        {.name = U"Aux.M26", .windows = device},
        {.name = U"PRN.M86.BAK", .windows = device},
        {.name = U"COM1.M86", .windows = device},
        {.name = U"lpt9.M26", .windows = device},
        {.name = U"CONIN$.M86", .windows = device},
        {.name = U"conout$.M86", .windows = device},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_file_name(c.name, FileNameRules::posix), c.posix) << printable(c.name);
        EXPECT_EQ(judge_file_name(c.name, FileNameRules::windows), c.windows) << printable(c.name);
    }
}

} // namespace
} // namespace zema
