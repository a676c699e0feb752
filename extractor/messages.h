#pragma once

// The program's messages, byte for byte, in the platform's text encoding:
// Shift_JIS (code page 932) on Windows, as the home platform's console reads
// it; UTF-8 on Linux, as its terminals read it. Both give the same text.

namespace zema {

#ifdef _WIN32

// "ZEMA_Fをカレントに用意してください．\n": place ZEMA_F in the current folder.
inline constexpr char message_archive_missing[] =
    "ZEMA_F\x82\xF0\x83\x4A\x83\x8C\x83\x93\x83\x67\x82\xC9\x97\x70\x88\xD3"
    "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x44\n";

// "malloc出来ませんでした\n": the memory allocation failed.
inline constexpr char message_out_of_memory[] =
    "malloc\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n";

// "ZEMA_Fを読み込めませんでした．\n": ZEMA_F could not be read.
inline constexpr char message_archive_unreadable[] =
    "ZEMA_F\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81\x44\n";

// "ZEMA_Fが壊れています．\n": ZEMA_F is damaged.
inline constexpr char message_archive_damaged[] =
    "ZEMA_F\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x44\n";

// "書き込み出来ませんでした\n": could not write.
inline constexpr char message_write_failed[] = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8F\x6F\x97\x88"
                                               "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n";

#else

inline constexpr char message_archive_missing[] = "ZEMA_Fをカレントに用意してください．\n";
inline constexpr char message_out_of_memory[] = "malloc出来ませんでした\n";
inline constexpr char message_archive_unreadable[] = "ZEMA_Fを読み込めませんでした．\n";
inline constexpr char message_archive_damaged[] = "ZEMA_Fが壊れています．\n";
inline constexpr char message_write_failed[] = "書き込み出来ませんでした\n";

#endif

inline constexpr char message_extract_format[] = "extract : %s\n";

inline constexpr char message_done[] = "done.\n";

} // namespace zema
