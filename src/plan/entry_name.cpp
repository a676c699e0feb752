#include "entry_name.h"

namespace zema {

namespace {

struct Character {
    std::optional<char32_t> code_point; // nothing when the first byte starts no character
    std::size_t size;                   // the bytes it takes
};

// The character at the start of the bytes; one beyond ASCII only when the
// system can decode code page 932.
Character next_character(std::string_view bytes)
{
    const auto first = static_cast<unsigned char>(bytes.front());
    if (first < 0x80) {
        return {first, 1};
    }
    if (has_code_page_932()) {
        for (std::size_t size = 1; size <= 2 && size <= bytes.size(); ++size) {
            if (const std::optional<char32_t> c = decode_code_page_932(bytes.substr(0, size))) {
                return {c, size};
            }
        }
    }
    return {std::nullopt, 1};
}

} // namespace

DecodedName decode_name(std::string_view name, OutputEncoding encoding)
{
    DecodedName decoded;
    for (std::size_t at = 0; at < name.size();) {
        const Character c = next_character(name.substr(at));
        if (!c.code_point) {
            decoded.refusal =
                has_code_page_932() ? NameRefusal::undecodable : NameRefusal::no_converter;
            decoded.shown += '?';
        } else {
            decoded.characters += *c.code_point;
            if (is_control_character(*c.code_point)) {
                decoded.shown += '?';
            } else if (encoding == OutputEncoding::shift_jis) {
                decoded.shown += name.substr(at, c.size);
            } else {
                append_utf8(std::u32string_view(&*c.code_point, 1), decoded.shown);
            }
        }
        at += c.size;
    }
    return decoded;
}

} // namespace zema
