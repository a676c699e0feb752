#pragma once

// An entry's name decoded from code page 932, its home encoding, on every
// platform and in every locale, before any rule looks at it.

#include "file_name.h"
#include "text.h"

#include <optional>
#include <string>
#include <string_view>

namespace zema {

struct DecodedName {
    // The characters, each byte that does not decode left out.
    std::u32string characters;
    // For the "extract : " line, in the given output encoding: each character
    // as it is, each control character and each byte that does not decode
    // as "?". In Shift_JIS a character keeps the name's own bytes.
    std::string shown;
    // undecodable or no_converter when not every byte gave a character.
    std::optional<NameRefusal> refusal;
};

// Code page 932 encodes ASCII as itself, so a byte below 0x80 at a
// character's start is that character, and a name of ASCII alone, the usual
// case, needs no converter. Every other character is decoded by the system
// (has_code_page_932 and decode_code_page_932): one byte, or failing that a
// pair, and failing both the byte starts no character.
DecodedName decode_name(std::string_view name, OutputEncoding encoding = output_encoding());

} // namespace zema
