// Names decoded from code page 932, and the text their lines show. Every
// expected byte and character is written out by hand; both builds decode
// the same, each with its own converter.

#include "entry_name.h"
#include "text.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

TEST(CodePage932, DecodesExactlyOneCharacter)
{
    struct Case {
        std::string bytes;
        std::optional<char32_t> decoded;
    };
    const Case cases[] = {
        {"\x83\x5C", U'\u30BD'}, // "ソ", second byte 0x5C
        {"\x81\x5C", U'\u2015'}, // "―"
        {"\x87\x40", U'\u2460'}, // "①", an NEC special character
        {"\xB1", U'\uFF71'},     // "ｱ", half-width katakana: one byte
        {"\xA0", std::nullopt},  {"\x80", std::nullopt},     {"\xFD", std::nullopt},
        {"\x83", std::nullopt},  {"\x83\x20", std::nullopt}, {"\xB1\xB1", std::nullopt},
    };
    ASSERT_TRUE(has_code_page_932());
    for (const Case& c : cases) {
        EXPECT_EQ(decode_code_page_932(c.bytes), c.decoded) << c.bytes;
    }
}

TEST(SystemName, SpellsTheCharactersInTheSystemsForm)
{
    const std::u32string name = U"\u30BD\uFF71\\~.M86";
    std::string utf8;
    append_utf8(name, utf8);
    EXPECT_EQ(utf8, "\xE3\x82\xBD\xEF\xBD\xB1\\~.M86");
    if constexpr (std::is_same_v<SystemName, std::string>) {
        EXPECT_EQ(system_name(name), SystemName(utf8.begin(), utf8.end()));
    } else {
        const wchar_t utf16[] = {0x30BD, 0xFF71, '\\', '~', '.', 'M', '8', '6', 0};
        EXPECT_EQ(system_name(name), SystemName(std::begin(utf16), std::end(utf16) - 1));
    }
}

TEST(DecodeName, GivesTheCharactersAndTheLineInBothEncodings)
{
    struct Case {
        std::string name;
        std::u32string characters;
        std::string shown_utf8;
        std::string shown_shift_jis;
        std::optional<NameRefusal> refusal;
    };
    const std::string sonata = "\x83\x5C\x83\x69\x83\x5E.M86";
    const std::string sonata_utf8 = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86";
    std::string kana_utf8;
    for (int i = 0; i < 14; ++i) {
        kana_utf8 += "\xEF\xBD\xB1";
    }
    const auto undecodable = NameRefusal::undecodable;
    const Case cases[] = {
        {"A.M86", U"A.M86", "A.M86", "A.M86", {}},
        {sonata, U"\u30BD\u30CA\u30BF.M86", sonata_utf8, sonata, {}},
        {"\x8F\x5C.M26", U"\u5341.M26", "\xE5\x8D\x81.M26", "\x8F\x5C.M26", {}}, // "十.M26"
        {"\xB1\\~.M86", U"\uFF71\\~.M86", "\xEF\xBD\xB1\\~.M86", "\xB1\\~.M86", {}},
        {std::string(14, '\xB1'),
         std::u32string(14, U'\uFF71'),
         kana_utf8,
         std::string(14, '\xB1'),
         {}}, // the longest UTF-8 form: 42 bytes
        // Each byte that starts no character: shown as "?", left out.
        {"\x80.M86", U".M86", "?.M86", "?.M86", undecodable},
        {"\xA0\xFD\xFE\xFF.M86", U".M86", "????.M86", "????.M86", undecodable},
        {"\x83\x20.M86", U" .M86", "? .M86", "? .M86", undecodable},
        {"X.M86\x83", U"X.M86", "X.M86?", "X.M86?", undecodable},
        {"\x83\x5C\x80.M86", U"\u30BD.M86", "\xE3\x82\xBD?.M86", "\x83\x5C?.M86", undecodable},
        {"\x83\x0A.M86", U"\n.M86", "??.M86", "??.M86", undecodable},
        // Control characters: decoded, and shown as "?".
        {"\x1B[2J\x1B[H.M86", U"\x1B[2J\x1B[H.M86", "?[2J?[H.M86", "?[2J?[H.M86", {}},
        {"\r\t\x01\x1F\x7F.M26", U"\r\t\x01\x1F\x7F.M26", "?????.M26", "?????.M26", {}},
        {"\x83\x5C\x1B.M86", U"\u30BD\x1B.M86", "\xE3\x82\xBD?.M86", "\x83\x5C?.M86", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown_utf8);
        const DecodedName utf8 = decode_name(c.name, OutputEncoding::utf8);
        EXPECT_EQ(utf8.characters, c.characters);
        EXPECT_EQ(utf8.shown, c.shown_utf8);
        EXPECT_EQ(utf8.refusal, c.refusal);
        EXPECT_EQ(decode_name(c.name, OutputEncoding::shift_jis).shown, c.shown_shift_jis);
    }
}

} // namespace
} // namespace zema
