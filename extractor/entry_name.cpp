#include "extractor/entry_name.h"

#include <algorithm>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace zema {

namespace {

constexpr bool is_control_byte(char c)
{
    return (c >= 0x01 && c < 0x20) || c == 0x7F;
}

// Copies text, NUL included, with each control byte as "?".
void copy_shown(const char* text, char* shown)
{
    do {
        *shown++ = is_control_byte(*text) ? '?' : *text;
    } while (*text++ != '\0');
}

#ifndef _WIN32

bool is_ascii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

// Opened at the first name that is not ASCII and kept for the rest of the
// run; the process's end releases it.
iconv_t shift_jis_converter()
{
    static const iconv_t converter = iconv_open("UTF-8", "CP932");
    return converter;
}

// Decodes the name from code page 932 into UTF-8, each byte that does not
// decode as "?". False when a byte did not decode, or when there is no
// converter: such a name cannot be created.
bool decode_shift_jis(std::string_view name, char* utf8)
{
    const iconv_t converter = shift_jis_converter();
    char* in = const_cast<char*>(name.data()); // iconv only reads it
    std::size_t in_left = name.size();
    char* out = utf8;
    std::size_t out_left = name_text_capacity - 1;
    bool whole = true;
    while (in_left > 0) {
        if (converter != no_converter &&
            iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1)) {
            break;
        }
        // The byte at `in` starts no character of code page 932: an invalid
        // byte, a lead byte without a valid second byte, or one at the end.
        // The capacity leaves room for its "?".
        whole = false;
        const bool ascii = converter == no_converter && static_cast<unsigned char>(*in) < 0x80;
        *out++ = ascii ? *in : '?';
        --out_left;
        ++in;
        --in_left;
    }
    *out = '\0';
    return whole;
}

#endif

} // namespace

NameText name_text(std::string_view name)
{
    NameText text;
    text.creatable = true;
#ifdef _WIN32
    // Windows reads the bytes in its own code page when it opens the file.
    name.copy(text.file, name.size());
    text.file[name.size()] = '\0';
#else
    if (is_ascii(name)) {
        name.copy(text.file, name.size());
        text.file[name.size()] = '\0';
    } else {
        text.creatable = decode_shift_jis(name, text.file);
    }
#endif
    copy_shown(text.file, text.shown);
    return text;
}

} // namespace zema
