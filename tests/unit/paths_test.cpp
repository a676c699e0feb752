// The rules of paths and names, POSIX's and Windows' both, in the narrow
// form (UTF-8) and the wide one (UTF-16), whichever the platform.

#include "paths.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace zema {
namespace {

constexpr PathRules posix = PathRules::posix;
constexpr PathRules windows = PathRules::windows;

// An ASCII string in the wide form.
std::wstring wide(std::string_view ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

std::string utf8(std::u32string_view characters)
{
    std::string text;
    for (const char32_t c : characters) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Characters of the Basic Multilingual Plane, one UTF-16 unit each.
std::wstring utf16(std::u32string_view characters)
{
    return std::wstring(characters.begin(), characters.end());
}

const char* rules_name(PathRules rules)
{
    return rules == posix ? "POSIX" : "Windows";
}

TEST(FolderOf, IsThePathUpToItsLastSeparator)
{
    struct Case {
        PathRules rules;
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {posix, "game/ZEMA_F", "game/"},
        {posix, "ZEMA_F", ""},
        {posix, "", ""},
        {posix, "/ZEMA_F", "/"},
        {posix, "a/b/ZEMA_F", "a/b/"},
        {posix, "a/b/", "a/b/"},
        {posix, "a\\b", ""},
        {posix, "C:ZEMA_F", ""},
        {windows, "game/ZEMA_F", "game/"},
        {windows, "ZEMA_F", ""},
        {windows, "", ""},
        {windows, "C:ZEMA_F", "C:"},
        {windows, "C:", "C:"},
        {windows, "a\\b", "a\\"},
        {windows, "C:\\game\\ZEMA_F", "C:\\game\\"},
        {windows, "a/b\\ZEMA_F", "a/b\\"},
        {windows, "a\\b/ZEMA_F", "a\\b/"},
        {windows, "\\\\server\\share\\ZEMA_F", "\\\\server\\share\\"},
        {windows, "A:B:C", "A:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rules_name(c.rules)) + " " + c.path);
        EXPECT_EQ(directory_of(std::string_view(c.path), c.rules), c.folder);
        EXPECT_EQ(directory_of(wide(c.path), c.rules), wide(c.folder));
    }
}

// The path that the user gave, as the line on standard error shows its
// folder: UTF-8, whose bytes of a character beyond ASCII are never a
// separator's.
TEST(FolderOf, TakesAUtf8PathUnderWindowsRules)
{
    const std::string game = utf8(U"\u30B2\u30FC\u30E0"); // "ゲーム"
    EXPECT_EQ(directory_of("C:\\" + game + "\\ZEMA_F", windows), "C:\\" + game + "\\");
    EXPECT_EQ(directory_of(game + "/ZEMA_F", posix), game + "/");
    EXPECT_EQ(directory_of(game, windows), "");
}

TEST(EndsFolder, IsASeparatorAtTheEndOrADriveAlone)
{
    struct Case {
        PathRules rules;
        const char* path;
        bool ends;
    };
    const Case cases[] = {
        {posix, "game/", true},    {posix, "/", true},       {posix, "game", false},
        {posix, "", false},        {posix, "game\\", false}, {posix, "C:", false},
        {windows, "game\\", true}, {windows, "game/", true}, {windows, "C:", true},
        {windows, "\\", true},     {windows, "game", false}, {windows, "", false},
        {windows, "C:a", false},   {windows, "ab", false},   {windows, "a:\\b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rules_name(c.rules)) + " " + c.path);
        EXPECT_EQ(ends_directory(std::string_view(c.path), c.rules), c.ends);
        EXPECT_EQ(ends_directory(wide(c.path), c.rules), c.ends);
    }
}

TEST(PathInFolder, PutsOneSeparatorBetweenAFolderAndAName)
{
    struct Case {
        PathRules rules;
        const char* folder;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {posix, "", "ZEMA_F", "ZEMA_F"},
        {posix, "game", "ZEMA_F", "game/ZEMA_F"},
        {posix, "game/", "ZEMA_F", "game/ZEMA_F"},
        {posix, "/", "ZEMA_F", "/ZEMA_F"},
        {posix, "game\\", "ZEMA_F", "game\\/ZEMA_F"},
        {posix, "C:", "ZEMA_F", "C:/ZEMA_F"},
        {posix, ".", "", "./"},
        {windows, "", "ZEMA_F", "ZEMA_F"},
        {windows, "game", "ZEMA_F", "game\\ZEMA_F"},
        {windows, "game\\", "ZEMA_F", "game\\ZEMA_F"},
        {windows, "game/", "ZEMA_F", "game/ZEMA_F"},
        {windows, "C:", "ZEMA_F", "C:ZEMA_F"},
        {windows, "C:\\", "ZEMA_F", "C:\\ZEMA_F"},
        {windows, "C:game", "ZEMA_F", "C:game\\ZEMA_F"},
        {windows, ".", "", ".\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rules_name(c.rules)) + " " + c.folder + " " + c.name);
        EXPECT_EQ(path_in_directory(std::string_view(c.folder), c.name, c.rules), c.path);
        EXPECT_EQ(path_in_directory(wide(c.folder), c.name, c.rules), wide(c.path));
    }
}

// The shown path of the archive in a folder that the user named: the
// name's bytes go as they are.
TEST(PathInFolder, KeepsTheBytesOfAUtf8Name)
{
    const std::string song = utf8(U"\u66F2.M86"); // "曲.M86"
    EXPECT_EQ(path_in_directory("game", song, posix), "game/\xE6\x9B\xB2.M86");
    EXPECT_EQ(path_in_directory("C:", song, windows), "C:\xE6\x9B\xB2.M86");
}

// Two spellings of one folder meet in one key; Windows folds letter case
// and the separators, POSIX neither.
TEST(FolderKey, IsThePathWithItsSeparatorAndOnWindowsInUpperCase)
{
    struct Case {
        PathRules rules;
        std::u32string folder;
        std::u32string key;
    };
    const Case cases[] = {
        {posix, U"", U"./"},
        {posix, U"game", U"game/"},
        {posix, U"game/", U"game/"},
        {posix, U"Game\\sub", U"Game\\sub/"},
        {posix, U"\u03B1", U"\u03B1/"},
        {windows, U"", U".\\"},
        {windows, U"game", U"GAME\\"},
        {windows, U"game/sub/", U"GAME\\SUB\\"},
        {windows, U"c:", U"C:"},
        {windows, U"c:/\u30B2\u30FC\u30E0/\u03B1\u0451", U"C:\\\u30B2\u30FC\u30E0\\\u0391\u0401\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rules_name(c.rules)) + " " + utf8(c.folder));
        EXPECT_EQ(directory_key(utf8(c.folder), c.rules), utf8(c.key));
        EXPECT_EQ(directory_key(utf16(c.folder), c.rules), utf16(c.key));
    }
}

// The narrow form and the wide one fold the same letters: those of code
// page 932, and the final sigma.
TEST(FileNameKey, IsTheSameInUtf8AndUtf16)
{
    struct Case {
        std::u32string name;
        std::u32string key;
    };
    const Case cases[] = {
        {U"song.m86", U"SONG.M86"},
        {U"\u03B1\u03C9\u03C2", U"\u0391\u03A9\u03A3"},             // Greek, final sigma
        {U"\u0430\u044F\u0451\u045F", U"\u0410\u042F\u0401\u040F"}, // Cyrillic
        {U"\u2170\u2179\u217F", U"\u2160\u2169\u216F"},             // Roman numerals
        {U"\uFF41\uFF5A", U"\uFF21\uFF3A"},                         // full-width Latin
        {U"\u00DF\u00E9\u3042\u66F2", U"\u00DF\u00E9\u3042\u66F2"}, // none of them
        {U"\u0391\uFF21A", U"\u0391\uFF21A"},                       // upper case already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.name));
        EXPECT_EQ(file_name_key(utf8(c.name), LetterCase::insensitive), utf8(c.key));
        EXPECT_EQ(file_name_key(utf16(c.name), LetterCase::insensitive), utf16(c.key));
        for (const LetterCase kept : {LetterCase::sensitive, LetterCase::unknown}) {
            EXPECT_EQ(file_name_key(utf8(c.name), kept), utf8(c.name));
            EXPECT_EQ(file_name_key(utf16(c.name), kept), utf16(c.name));
        }
    }
}

// A byte that is not UTF-8, or a sequence cut short, stays as it is.
TEST(FileNameKey, KeepsBytesThatAreNotUtf8)
{
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"a\xFF", "A\xFF"},
        {"a\x80z", "A\x80Z"},
        {"a\xE6\x9B", "A\xE6\x9B"},
        {"\xCE\xB1\xCE", "\xCE\x91\xCE"}, // alpha, then a cut lead byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_name_key(std::string_view(c.name), LetterCase::insensitive), c.key);
    }
}

TEST(ShortName, IsTheFormWindowsGivesALongName)
{
    struct Case {
        const char* name;
        int number;
        const char* short_form; // none when nullptr
    };
    const Case cases[] = {
        {"LONGNAMES.M86", 1, "LONGNA~1.M86"},
        {"LongNames.m86", 2, "LONGNA~2.M86"},
        {"TITLE.M86", 1, nullptr},
        {"title.m86", 1, nullptr},
        {"A B.M86", 1, "AB~1.M86"},
        {"A.B.M86", 1, "AB~1.M86"},
        {"X+Y;Z.M26", 1, "X_Y_Z~1.M26"},
        {"SONG.M86X", 1, "SONG~1.M86"},
        {"\xE7\xBA\x8A.M86", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> narrow = short_name(std::string_view(c.name), c.number);
        const std::optional<std::wstring> wide_form = short_name(wide(c.name), c.number);
        if (c.short_form == nullptr) {
            EXPECT_FALSE(narrow);
            EXPECT_FALSE(wide_form);
        } else {
            EXPECT_EQ(narrow, c.short_form);
            EXPECT_EQ(wide_form, wide(c.short_form));
        }
    }
}

// The wide form of a name beyond ASCII: its short name is the drive's code
// page's.
TEST(ShortName, IsNoneForAWideNameBeyondAscii)
{
    EXPECT_FALSE(short_name(utf16(U"\u7E8A.M86"), 1));
    EXPECT_FALSE(short_name(utf16(U"LONGNAMES\u00E9.M86"), 1));
}

} // namespace
} // namespace zema
