// Which entries are extracted.

#include "selection.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

TEST(IsSelected, ContainsDotM86OrDotM26ByteForByte)
{
    struct Case {
        std::string name;
        bool selected;
    };
    // Lower case, a missing dot, a space inside the extension, swapped digits and a cut-off
    // extension must not match. X.M86.BAK shows that the match may stand anywhere in the name,
    // .M26 that nothing need precede it.
    const Case cases[] = {
        {"FIRST.M86", true},  {"SECOND.M26", true}, {"X.M86.BAK", true}, {".M26", true},
        {"A.M26.M86", true},  {"X.m86", false},     {"XM86", false},     {"X.M 86", false},
        {"NOTES.TXT", false}, {".M2", false},       {"X.M62", false},    {"", false},
        {"X.M8", false},      {"X.m26", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_selected(c.name), c.selected) << c.name;
    }
}

} // namespace
} // namespace zema
