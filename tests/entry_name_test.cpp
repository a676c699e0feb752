// How an entry's name is shown and which file name it gives. Every expected
// byte is written out by hand.

#include "extractor/entry_name.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

struct Case {
    std::string name;
    std::string shown;
    std::string file; // when creatable
    bool creatable;
};

void check(const Case& c)
{
    const NameText text = name_text(c.name);
    EXPECT_EQ(std::string(text.shown), c.shown) << c.name;
    EXPECT_EQ(text.creatable, c.creatable) << c.name;
    if (c.creatable) {
        EXPECT_EQ(std::string(text.file), c.file) << c.name;
    }
}

#ifndef _WIN32

TEST(NameText, DecodesCodePage932IntoUtf8)
{
    const std::string sonata = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86"; // "ソナタ.M86"
    const std::string fourteen_kana(14, '\xB1');                           // "ｱ" 14 times
    std::string kana_utf8;
    for (int i = 0; i < 14; ++i) {
        kana_utf8 += "\xEF\xBD\xB1";
    }
    const Case cases[] = {
        {"A.M86", "A.M86", "A.M86", true},
        {"ABCDEFGHIJ.M86", "ABCDEFGHIJ.M86", "ABCDEFGHIJ.M86", true},
        {"\x83\x5C\x83\x69\x83\x5E.M86", sonata, sonata, true},
        {"\x8F\x5C.M26", "\xE5\x8D\x81.M26", "\xE5\x8D\x81.M26", true},      // "十.M26"
        {"\x95\x5C.M86", "\xE8\xA1\xA8.M86", "\xE8\xA1\xA8.M86", true},      // "表.M86"
        {"\x81\x5C.M86", "\xE2\x80\x95.M86", "\xE2\x80\x95.M86", true},      // "―.M86"
        {"\xB1\\~.M86", "\xEF\xBD\xB1\\~.M86", "\xEF\xBD\xB1\\~.M86", true}, // 5C, 7E as ASCII
        {fourteen_kana, kana_utf8, kana_utf8, true}, // the longest UTF-8 form: 42 bytes
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(NameText, ShowsEachByteThatDoesNotDecodeAsAQuestionMark)
{
    const Case cases[] = {
        {"\x80.M86", "?.M86", "", false},
        {"\xA0.M86", "?.M86", "", false},
        {"\xFD\xFE\xFF.M86", "???.M86", "", false},
        {"\x83\x20.M86", "? .M86", "", false}, // a lead byte with no valid second byte
        {"X.M86\x83", "X.M86?", "", false},    // a lead byte at the end
        {"\x83\x5C\x80.M86", "\xE3\x82\xBD?.M86", "", false},
        {std::string(14, '\x80'), std::string(14, '?'), "", false},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(NameText, ShowsControlBytesAsQuestionMarks)
{
    const Case cases[] = {
        {"\x1B[2J\x1B[H.M86", "?[2J?[H.M86", "\x1B[2J\x1B[H.M86", true},
        {"\ndone.\n.M86", "?done.?.M86", "\ndone.\n.M86", true},
        {"\x01\x1F\x7F.M86", "???.M86", "\x01\x1F\x7F.M86", true},
        {"\x83\x5C\x1B.M86", "\xE3\x82\xBD?.M86", "\xE3\x82\xBD\x1B.M86", true},
        {"\x83\x0A.M86", "??.M86", "", false}, // 0A is no second byte: two "?"
    };
    for (const Case& c : cases) {
        check(c);
    }
}

#else

TEST(NameText, KeepsTheBytesOnWindowsWithControlBytesShownAsQuestionMarks)
{
    const Case cases[] = {
        {"A.M86", "A.M86", "A.M86", true},
        {"\x83\x5C\x83\x69\x83\x5E.M86", "\x83\x5C\x83\x69\x83\x5E.M86",
         "\x83\x5C\x83\x69\x83\x5E.M86", true},
        {"\x80\xA0.M86", "\x80\xA0.M86", "\x80\xA0.M86", true},
        {"\x1B[2J\x1B[H.M86", "?[2J?[H.M86", "\x1B[2J\x1B[H.M86", true},
        {"\x83\x0A\x7F.M86", "\x83??.M86", "\x83\x0A\x7F.M86", true},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

#endif

} // namespace
} // namespace zema
