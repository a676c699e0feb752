// Which entries are extracted.

#include "selection.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

// The match may stand anywhere in the name, not just at its end: "X.M86.BAK" is selected, and
// ".M26" needs nothing before it. Case counts, so "X.m86" is not.
TEST(IsSelected, ContainsDotM86OrDotM26ByteForByte)
{
    struct Case {
        std::string name;
        bool selected;
    };
    // The refused names are near misses: a missing dot, a space inside, swapped digits, or a name
    // ending one character early.
    const Case cases[] = {
        {.name = "FIRST.M86", .selected = true},  {.name = "SECOND.M26", .selected = true},
        {.name = "X.M86.BAK", .selected = true},  {.name = ".M26", .selected = true},
        {.name = "A.M26.M86", .selected = true},  {.name = "X.m86", .selected = false},
        {.name = "XM86", .selected = false},      {.name = "X.M 86", .selected = false},
        {.name = "NOTES.TXT", .selected = false}, {.name = ".M2", .selected = false},
        {.name = "X.M62", .selected = false},     {.name = "", .selected = false},
        {.name = "X.M8", .selected = false},      {.name = "X.m26", .selected = false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_selected(c.name), c.selected) << c.name;
    }
}

} // namespace
} // namespace zema
