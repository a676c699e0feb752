#pragma once

// The lexical rules of paths and file names, POSIX's and Windows', on every
// platform: the directory part of a path, a name joined to a directory, a
// directory's path as a key, a name's key where letter case is folded, and
// Windows' 8.3 short names. No system call: a path here is only a string.
// Each function takes the narrow form, UTF-8 (on POSIX a path's bytes), and
// the wide one, UTF-16 as the wide API of Windows takes it, so that the
// rules of either platform can be asked for on both.

#include <optional>
#include <string>
#include <string_view>

namespace zema {

// Whose paths: on POSIX a slash separates a path's parts; on Windows a
// backslash or a slash does, and "C:" alone is a drive's current directory.
enum class PathRules { posix, windows };
#ifdef _WIN32
inline constexpr PathRules native_path_rules = PathRules::windows;
#else
inline constexpr PathRules native_path_rules = PathRules::posix;
#endif

// Whether two names that differ only in letter case name one file.
enum class LetterCase {
    sensitive,
    insensitive, // Windows' drives, FAT and exFAT, ext4's case-folding directories
    unknown,
};

// Whether the path ends its directory part: it ends with a separator, or on
// Windows is a drive's current directory, "C:". An empty path does not.
bool ends_directory(std::string_view path, PathRules rules = native_path_rules);
bool ends_directory(std::wstring_view path, PathRules rules = native_path_rules);

// The path of a file of that name in the directory, with a separator
// between them unless the directory's path ends its directory part; an
// empty directory is the current one. The wide form takes an ASCII name.
std::string path_in_directory(std::string_view folder, std::string_view name,
                              PathRules rules = native_path_rules);
std::wstring path_in_directory(std::wstring_view folder, std::string_view name,
                               PathRules rules = native_path_rules);

// The directory part of a path, with its last separator, or nothing when
// the path names a file in the current directory: "game/ZEMA_F" gives
// "game/", and on Windows "C:ZEMA_F" gives "C:".
std::string directory_of(std::string_view path, PathRules rules = native_path_rules);
std::wstring directory_of(std::wstring_view path, PathRules rules = native_path_rules);

// What two names share when they name one file: where letter case is
// folded, their upper case as exFAT's and NTFS's case tables give it for
// the letters that code page 932 holds (ASCII, Greek, Cyrillic, the Roman
// numerals and the full-width Latin letters), else the name itself. No
// entry's name holds the final sigma, which code page 932 lacks; exFAT
// folds it to the capital sigma, so that the archive's own name with it is
// guarded in every spelling. The narrow form decodes UTF-8, and keeps a
// byte that is not UTF-8 as it is.
std::string file_name_key(std::string_view name, LetterCase letter_case);
std::wstring file_name_key(std::wstring_view name, LetterCase letter_case);

// A directory's path as the user gave it, as a key: "." for the current
// directory, a separator at its end, and on Windows backslashes and the
// name key's upper case.
std::string directory_key(std::string_view folder, PathRules rules = native_path_rules);
std::wstring directory_key(std::wstring_view folder, PathRules rules = native_path_rules);

// The 8.3 short name, numbered 1 to 4, that Windows gives a new file of a
// long name: the name upper-cased, without spaces, dots but the last, or
// characters that a short name may not hold ("+,;=[]" become "_"); six
// characters of what comes before the last dot, "~" and the number, then
// three of what follows it. Nothing for a name that is a short name as it
// is, or holds more than ASCII, whose short name the drive's code page
// decides.
std::optional<std::string> short_name(std::string_view name, int number);
std::optional<std::wstring> short_name(std::wstring_view name, int number);

} // namespace zema
