#pragma once

// The program's messages, each stored once as its Shift_JIS (code page 932)
// bytes and its UTF-8 bytes: the same text in both. text_of chooses the
// platform's one.

#include "text.h"

#include <array>

namespace zema {

struct Message {
    const char* shift_jis;
    const char* utf8;
};

// The bytes written to standard output: Shift_JIS on Windows, as the home
// platform's console reads it; UTF-8 on Linux, as its terminals read it.
constexpr const char* text_of(const Message& message)
{
    return output_encoding == OutputEncoding::shift_jis ? message.shift_jis : message.utf8;
}

// Place ZEMA_F in the current folder.
inline constexpr Message message_archive_missing = {
    "ZEMA_F\x82\xF0\x83\x4A\x83\x8C\x83\x93\x83\x67\x82\xC9\x97\x70\x88\xD3"
    "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x44\n",
    "ZEMA_Fをカレントに用意してください．\n",
};

// The memory allocation failed.
inline constexpr Message message_out_of_memory = {
    "malloc\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n",
    "malloc出来ませんでした\n",
};

// ZEMA_F could not be read.
inline constexpr Message message_archive_unreadable = {
    "ZEMA_F\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81\x44\n",
    "ZEMA_Fを読み込めませんでした．\n",
};

// ZEMA_F is damaged.
inline constexpr Message message_archive_damaged = {
    "ZEMA_F\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x44\n",
    "ZEMA_Fが壊れています．\n",
};

// Could not write.
inline constexpr Message message_write_failed = {
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
    "\x82\xBD\n",
    "書き込み出来ませんでした\n",
};

// Could not convert the file names: the system has no code page 932.
inline constexpr Message message_names_not_converted = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC\x82\xF0\x95\xCF\x8A\xB7\x8F\x6F\x97\x88\x82\xDC"
    "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n",
    "ファイル名を変換出来ませんでした\n",
};

inline constexpr std::array<Message, 6> all_messages = {
    message_archive_missing, message_out_of_memory, message_archive_unreadable,
    message_archive_damaged, message_write_failed,  message_names_not_converted,
};

// ASCII, the same bytes in both encodings.
inline constexpr char message_extract_prefix[] = "extract : ";

inline constexpr char message_done[] = "done.\n";

} // namespace zema
