// Names decoded from code page 932, and the text their lines show. Every
// expected byte and character is written out by hand; both builds decode
// the same, each with its own converter.

#include "entry_name.h"
#include "text.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

// The whole input must be one character: both a piece of one and two in a row give nothing. "\x83"
// is a first byte without its second, and "\xB1\xB1" is two complete characters.
TEST(CodePage932, DecodesExactlyOneCharacter)
{
    struct Case {
        std::string bytes;
        std::optional<char32_t> decoded = std::nullopt;
    };
    // The second byte 0x5C is a backslash when it stands alone, so a reader that went byte by byte
    // would see a path separator inside these characters. In "\x83\x20" the second byte cannot
    // follow a first one.
    const Case cases[] = {
        {.bytes = "\x83\x5C", .decoded = U'\u30BD'}, // "ソ", second byte 0x5C
        {.bytes = "\x81\x5C", .decoded = U'\u2015'}, // "―"
        {.bytes = "\x87\x40", .decoded = U'\u2460'}, // "①", an NEC special character
        {.bytes = "\xB1", .decoded = U'\uFF71'},     // "ｱ", half-width katakana: one byte
        // Not exactly one character: none.
        {.bytes = "\xA0"},
        {.bytes = "\x80"},
        {.bytes = "\xFD"},
        {.bytes = "\xFE"},
        {.bytes = "\xFF"},
        {.bytes = "\xFD\x40"},
        {.bytes = "\x83"},
        {.bytes = "\x83\x20"},
        {.bytes = "\xB1\xB1"},
    };
    // Ends the test when there is no converter, since the rows after it would all fail for that
    // one reason.
    ASSERT_TRUE(has_code_page_932());
    for (const Case& c : cases) {
        EXPECT_EQ(decode_code_page_932(c.bytes), c.decoded) << c.bytes;
    }
}

// The backslash and the tilde are in the name because some Japanese character sets put a yen sign
// and an overline in their places; here both must stay what they are.
TEST(SystemName, SpellsTheCharactersInTheSystemsForm)
{
    const std::u32string name = U"\u30BD\uFF71\\~.M86";
    std::string utf8;
    append_utf8(name, utf8);
    // The two kana take three bytes each, U+30BD giving E3 82 BD, and the rest stay single bytes.
    EXPECT_EQ(utf8, "\xE3\x82\xBD\xEF\xBD\xB1\\~.M86");
    // This is no template, so both branches are compiled on every system and just one is run. That
    // is why each builds its name from a range, which works for either character type.
    if constexpr (std::is_same_v<SystemName, std::string>) {
        EXPECT_EQ(system_name(name), SystemName(utf8.begin(), utf8.end()));
    } else {
        const wchar_t utf16[] = {0x30BD, 0xFF71, '\\', '~', '.', 'M', '8', '6', 0};
        // One less than the end, to leave out the closing 0, which would otherwise count as a
        // character of the name.
        EXPECT_EQ(system_name(name), SystemName(std::begin(utf16), std::end(utf16) - 1));
    }
}

// One name gives three things: the characters for the file, the text for the line, and a refusal
// where a byte could not be decoded. A refused name still has both of the others, so that it can
// be reported.
TEST(DecodeName, GivesTheCharactersAndTheLineInBothEncodings)
{
    struct Case {
        std::string name;
        std::u32string characters;
        std::string shown_utf8;
        std::string shown_shift_jis;
        std::optional<NameRefusal> refusal = std::nullopt;
    };
    // The first character ends in 0x5C, so this row also shows that a backslash byte inside a
    // character is left alone.
    const std::string sonata = "\x83\x5C\x83\x69\x83\x5E.M86";
    const std::string sonata_utf8 = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86";
    std::string kana_utf8;
    // Fourteen times three bytes, the 42 of the row below.
    for (int i = 0; i < 14; ++i) {
        kana_utf8 += "\xEF\xBD\xB1";
    }
    const auto undecodable = NameRefusal::undecodable;
    // A byte that fails is dropped alone, and decoding goes on with the very next one: in
    // "\x83\x20.M86" the space survives as a character. In "\x83\x0A.M86" the line thus shows two
    // marks, one for the bad byte and one for the line feed, while the characters keep the line
    // feed. Control characters by themselves bring no refusal here.
    const Case cases[] = {
        {.name = "A.M86",
         .characters = U"A.M86",
         .shown_utf8 = "A.M86",
         .shown_shift_jis = "A.M86"},
        {.name = sonata,
         .characters = U"\u30BD\u30CA\u30BF.M86",
         .shown_utf8 = sonata_utf8,
         .shown_shift_jis = sonata},
        {.name = "\x8F\x5C.M26",
         .characters = U"\u5341.M26",
         .shown_utf8 = "\xE5\x8D\x81.M26",
         .shown_shift_jis = "\x8F\x5C.M26"}, // "十.M26"
        {.name = "\xB1\\~.M86",
         .characters = U"\uFF71\\~.M86",
         .shown_utf8 = "\xEF\xBD\xB1\\~.M86",
         .shown_shift_jis = "\xB1\\~.M86"},
        {.name = std::string(14, '\xB1'),
         .characters = std::u32string(14, U'\uFF71'),
         .shown_utf8 = kana_utf8,
         .shown_shift_jis = std::string(14, '\xB1')}, // the longest UTF-8 form: 42 bytes
        // Each byte that starts no character: shown as "?", left out.
        {.name = "\x80.M86",
         .characters = U".M86",
         .shown_utf8 = "?.M86",
         .shown_shift_jis = "?.M86",
         .refusal = undecodable},
        {.name = "\xA0\xFD\xFE\xFF.M86",
         .characters = U".M86",
         .shown_utf8 = "????.M86",
         .shown_shift_jis = "????.M86",
         .refusal = undecodable},
        {.name = "\x83\x20.M86",
         .characters = U" .M86",
         .shown_utf8 = "? .M86",
         .shown_shift_jis = "? .M86",
         .refusal = undecodable},
        {.name = "X.M86\x83",
         .characters = U"X.M86",
         .shown_utf8 = "X.M86?",
         .shown_shift_jis = "X.M86?",
         .refusal = undecodable},
        {.name = "\x83\x5C\x80.M86",
         .characters = U"\u30BD.M86",
         .shown_utf8 = "\xE3\x82\xBD?.M86",
         .shown_shift_jis = "\x83\x5C?.M86",
         .refusal = undecodable},
        {.name = "\x83\x0A.M86",
         .characters = U"\n.M86",
         .shown_utf8 = "??.M86",
         .shown_shift_jis = "??.M86",
         .refusal = undecodable},
        // Control characters: decoded, and shown as "?".
        {.name = "\x1B[2J\x1B[H.M86",
         .characters = U"\x1B[2J\x1B[H.M86",
         .shown_utf8 = "?[2J?[H.M86",
         .shown_shift_jis = "?[2J?[H.M86"},
        {.name = "\r\t\x01\x1F\x7F.M26",
         .characters = U"\r\t\x01\x1F\x7F.M26",
         .shown_utf8 = "?????.M26",
         .shown_shift_jis = "?????.M26"},
        {.name = "\x83\x5C\x1B.M86",
         .characters = U"\u30BD\x1B.M86",
         .shown_utf8 = "\xE3\x82\xBD?.M86",
         .shown_shift_jis = "\x83\x5C?.M86"},
    };
    for (const Case& c : cases) {
        // The shown form and not the name itself, which may hold control characters.
        SCOPED_TRACE(c.shown_utf8);
        const DecodedName utf8 = decode_name(c.name, OutputEncoding::utf8);
        EXPECT_EQ(utf8.characters, c.characters);
        EXPECT_EQ(utf8.shown, c.shown_utf8);
        EXPECT_EQ(utf8.refusal, c.refusal);
        // Just the shown text is compared for the second encoding; the characters and the refusal
        // are checked once, with UTF-8.
        EXPECT_EQ(decode_name(c.name, OutputEncoding::shift_jis).shown, c.shown_shift_jis);
    }
}

} // namespace
} // namespace zema
