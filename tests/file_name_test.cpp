// Which names may be opened as a file in the current folder.

#include "extractor/file_name.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

TEST(IsPlainFileName, RefusesEveryPathSeparatorOnBothPlatforms)
{
    const std::string refused[] = {
        "..\\X.M86", "../X.M86",  "/tmp/X.M86", "\\X.M86",
        "C:X.M86",   "C:\\X.M86", "sub/X.M86",  "X.M86:ads",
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

// The same bytes read in code page 932 and in code page 1252. A lead byte
// (0x81-0x9F, 0xE0-0xFC in 932) takes the next byte as its second, even 0x5C.
TEST(IsPlainFileName, FindsBackslashesInCharactersOfTheCodePage)
{
    struct Case {
        std::string name;
        bool plain_in_932;
        bool plain_in_1252;
    };
    const Case cases[] = {
        {"\x83\x5C\x83\x69\x83\x5E.M86", true, false}, // "ソナタ.M86"; "ƒ\ƒiƒ^.M86" in 1252
        {"\x8F\x5C.M26", true, false},                 // "十.M26"
        {"\x94\x5C.M86", true, false},                 // "能.M86"
        {"\x95\x5C.M86", true, false},                 // "表.M86"
        {"\x81\x5C.M86", true, false},                 // "―.M86", the first lead byte
        {"\x9F\x5C.M86", true, false},                 // the last lead byte below 0xA0
        {"\xE0\x5C.M86", true, false},                 // the first of the upper lead bytes
        {"\xFC\x5C.M86", true, false},                 // the last lead byte
        {"\x80\x5C.M86", false, false},                // not a lead byte
        {"\xA0\x5C.M86", false, false},                // not a lead byte
        {"\xB1\x5C.M86", false, false},                // half-width katakana: one byte
        {"\xDF\x5C.M86", false, false},                // the last half-width katakana
        {"\xFD\x5C.M86", false, false},                // not a lead byte
        {"\x83\x5C\x5C.M86", false, false},            // "ソ" and then a backslash of its own
        {"\x81\x5C\\X.M86", false, false},             // "―\X.M86"
        {"\x83\x83\x5C.M86", false, false},            // 83 83 is one character; 5C stands alone
        {"\x83/X.M86", false, false},                  // a slash is never a second byte
        {"\x83:X.M86", false, false},                  // nor a colon
        {"X.M86\x83", true, true},                     // a lead byte at the end stands alone
        {"\x83\x65.M86", true, true},                  // "テ.M86"
    };
    for (const Case& c : cases) {
        for (const FileNameRules rules : {FileNameRules::posix, FileNameRules::windows}) {
            EXPECT_EQ(is_plain_file_name(c.name, rules, CodePage::shift_jis), c.plain_in_932)
                << c.name;
            EXPECT_EQ(is_plain_file_name(c.name, rules, CodePage::single_byte), c.plain_in_1252)
                << c.name;
        }
    }
}

TEST(IsPlainFileName, RefusesControlBytesOnBothPlatforms)
{
    const std::string refused[] = {
        "\x1B[2J\x1B[H.M86", "A\nB.M86", "\ndone.\n.M86", "\x01.M86",     "\x1F.M86",
        "\x7F.M86",          "\t.M86",   "X.M86\r",       "\x83\x0A.M86", // not a second byte
                                                                          // either
    };
    for (const std::string& name : refused) {
        for (const FileNameRules rules : {FileNameRules::posix, FileNameRules::windows}) {
            for (const CodePage code_page : {CodePage::shift_jis, CodePage::single_byte}) {
                EXPECT_FALSE(is_plain_file_name(name, rules, code_page)) << name;
            }
        }
    }
    for (const std::string name : {" .M86", "~.M86", "\x80.M86", "\xA0.M86", "\xFF.M86"}) {
        EXPECT_TRUE(is_plain_file_name(name, FileNameRules::posix, CodePage::shift_jis)) << name;
        EXPECT_TRUE(is_plain_file_name(name, FileNameRules::windows, CodePage::single_byte))
            << name;
    }
}

} // namespace
} // namespace zema
