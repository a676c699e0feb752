#pragma once

// An entry's name as the run shows it and as it names the entry's file.
// Linux reads a name's bytes as code page 932, their home encoding, and
// gives the characters to the terminal and the file system in UTF-8. Windows
// takes the bytes as they are and reads them in its own code page.

#include "archive/format.h"

#include <cstddef>
#include <string_view>

namespace zema {

// Room for a name of record_name_size bytes in UTF-8, and its NUL: each
// byte of code page 932 gives at most three bytes (a half-width katakana,
// 0xA1-0xDF, is one byte and three in UTF-8; a double-byte character is at
// most three), and so does each "?" shown for a byte that does not decode.
inline constexpr std::size_t name_text_capacity = 3 * record_name_size + 1;

struct NameText {
    // For the "extract : " line: each control byte, and on Linux each byte
    // that does not decode, shown as "?", so that on Linux it is valid UTF-8.
    char shown[name_text_capacity];
    // The output file's name.
    char file[name_text_capacity];
    // False when no file can have the name here: on Linux, when a byte does
    // not decode from code page 932.
    bool creatable;
};

// A name of ASCII bytes alone, the usual case, is copied with no conversion.
NameText name_text(std::string_view name);

} // namespace zema
