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
        std::optional<NameRefusal> posix;
        std::optional<NameRefusal> windows;
    };
    const auto path = NameRefusal::path;
    const auto control = NameRefusal::control;
    const auto device = NameRefusal::device;
    const Case cases[] = {
        // Plain names, Japanese ones with the characters whose Shift_JIS
        // second byte is 0x5C among them.
        {U"A.M86", {}, {}},
        {U"..M86", {}, {}},
        {U"\u30BD\u30CA\u30BF.M86", {}, {}}, // "ソナタ.M86"
        {U"\u2015\u5341\u8868.M26", {}, {}}, // "―十表.M26"
        {U"\u00A5~ .M86", {}, {}},           // "¥" is not a backslash
        {U"COM0.M86", {}, {}},
        {U"LPT.M86", {}, {}},
        {U"NULL.M86", {}, {}},
        {U"CO N.M86", {}, {}},
        {U"\uFF23\uFF2F\uFF2E.M86", {}, {}}, // full-width "CON"
        // Another place: separators on both platforms.
        {U"../X.M86", path, path},
        {U"..\\X.M86", path, path},
        {U"\u30BD\\X.M86", path, path},
        {U"C:X.M86", path, path},
        {U"X.M86:ads", path, path},
        // Controls: C0, DEL and C1.
        {U"\x1B[2J.M86", control, control},
        {U"A\nB.M86", control, control},
        {U"\x01\x1F.M86", control, control},
        {U"\x7F.M86", control, control},
        {U"\u0080.M86", control, control},
        {U"\u009F.M86", control, control},
        {U"X.M86\r", control, control},
        // Windows: its reserved characters, and a trailing dot or space,
        // which it drops.
        {U"A<B.M86", {}, path},
        {U"A>B.M86", {}, path},
        {U"A\"B.M86", {}, path},
        {U"A|B.M86", {}, path},
        {U"A?.M86", {}, path},
        {U"*.M86", {}, path},
        {U"KEEP.M86.", {}, path},
        {U"KEEP.M86 ", {}, path},
        // Windows: device names, in any case, before the first dot, with
        // trailing spaces dropped.
        {U"NUL.M86", {}, device},
        {U"con.m86", {}, device},
        {U"CON  .M86", {}, device},
        {U"Aux.M26", {}, device},
        {U"PRN.M86.BAK", {}, device},
        {U"COM1.M86", {}, device},
        {U"lpt9.M26", {}, device},
        {U"CONIN$.M86", {}, device},
        {U"conout$.M86", {}, device},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_file_name(c.name, FileNameRules::posix), c.posix) << printable(c.name);
        EXPECT_EQ(judge_file_name(c.name, FileNameRules::windows), c.windows) << printable(c.name);
    }
}

} // namespace
} // namespace zema
