// Which entries are extracted, and which names may be opened.

#include "extractor/selection.h"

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

TEST(IsPlainFileName, RefusesEveryPathSeparatorOnBothPlatforms)
{
    const std::string refused[] = {
        "..\\X.M86", "../X.M86",  "/tmp/X.M86", "\\X.M86",      "C:X.M86",
        "C:\\X.M86", "sub/X.M86", "X.M86:ads",  "\x95\x5C.M86",
    };
    for (const std::string& name : refused) {
        EXPECT_FALSE(is_plain_file_name(name, FileNameRules::posix)) << name;
        EXPECT_FALSE(is_plain_file_name(name, FileNameRules::windows)) << name;
    }
    for (const std::string name : {"A.M86", "..M86", ".M26", "\x83\x65.M86"}) {
        EXPECT_TRUE(is_plain_file_name(name, FileNameRules::posix)) << name;
        EXPECT_TRUE(is_plain_file_name(name, FileNameRules::windows)) << name;
    }
}

TEST(IsPlainFileName, RefusesDeviceNamesOnlyUnderWindowsRules)
{
    struct Case {
        std::string name;
        bool device;
    };
    const Case cases[] = {
        {"NUL.M86", true},     {"con.m86", true},     {"CON  .M86", true}, {"Aux.M26", true},
        {"PRN.M86.BAK", true}, {"COM1.M86", true},    {"com9.M26", true},  {"LPT3.M86", true},
        {"CONIN$.M86", true},  {"conout$.M86", true}, {"NUL", true},       {"COM0.M86", false},
        {"COM10.M86", false},  {"LPT.M86", false},    {"CONX.M86", false}, {"XCON.M86", false},
        {"NULL.M86", false},   {"CO N.M86", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_reserved_device_name(c.name), c.device) << c.name;
        EXPECT_EQ(is_plain_file_name(c.name, FileNameRules::windows), !c.device) << c.name;
        EXPECT_TRUE(is_plain_file_name(c.name, FileNameRules::posix)) << c.name;
    }
}

} // namespace
} // namespace zema
