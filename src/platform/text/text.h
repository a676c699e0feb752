#pragma once

// The text operations: decoding code page 932, the form a file name takes
// for the system, and writing the program's lines to standard output.
// posix/text.cpp and windows/text.cpp implement what differs; utf8.cpp and
// standard output's buffer, output_buffer.cpp, are the same for both.

#include "system_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zema {

// True when the system can decode code page 932 here: a C library without
// a CP932 converter (musl) cannot. The answer is kept. On POSIX, a converter
// that could not be opened for lack of memory throws std::bad_alloc, and
// for lack of descriptors std::system_error; it is asked for again next
// time. decode_code_page_932 may throw the same.
bool has_code_page_932();

// The character that the bytes encode in code page 932, when they are
// exactly one character (one byte, or a lead byte and its second byte).
// Needs has_code_page_932(). Both builds accept the same bytes.
std::optional<char32_t> decode_code_page_932(std::string_view bytes);

// The characters as the system's form of a name.
SystemName system_name(std::u32string_view characters);

// The characters appended in UTF-8.
void append_utf8(std::u32string_view characters, std::string& text);

// The program's arguments as the user typed them: on POSIX their bytes; on
// Windows their characters in UTF-8, taken from the wide command line so
// that any path reaches the program whatever the ANSI code page.
std::vector<std::string> program_arguments(int argc, char** argv);

// An argument, as program_arguments gives it, in the system's form of a
// path.
SystemName system_path(const std::string& argument);

// True when the program has a console of its own that nobody else shares,
// as when it is started from Explorer, and reads and writes it: the window
// closes as soon as the program ends. Never on POSIX.
bool has_console_of_its_own();

// Waits until a line (Enter) or the end of input comes from standard input.
void wait_for_enter();

// The encoding of the program's text on standard output, decided once: on
// POSIX UTF-8, as its terminals read it; on Windows Shift_JIS (code page
// 932), as the home platform's tools read it, but UTF-8 when standard
// output is a file or a pipe and the console's output code page is 65001
// (UTF-8), as PowerShell then decodes a pipe. A Windows console gets each
// line as UTF-16 whatever this is.
OutputEncoding output_encoding();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file of the run can take one and receive the run's messages; a closed
// standard output still fails every write to it. On Windows, nothing.
void open_standard_streams();

// Sets standard output up for the run: line by line to a terminal, in large
// writes to a file or a pipe.
void start_text_output();

// Writes text in the output encoding, its lines ended by "\n", to standard
// output: bytes as given to a file or a pipe (a line end is CR LF on
// Windows); on a Windows console, each line as UTF-16, so that it reads
// right in any console code page.
void write_text(std::string_view text);

// Flushes standard output: the error of the first write to it that
// failed (on Windows GetLastError's value, of std::system_category), or
// none when everything written reached it.
std::error_code finish_text_output();

// For the interrupt clean-up: writes out what standard output still holds,
// so that it has the line of every entry whose file the run left, in whole
// lines and without waiting long for it: a pipe gets what it takes within
// half a second on POSIX, and on Windows what its buffer has room for,
// none while the run's thread writes to it. On POSIX async-signal-safe; on
// Windows, where the clean-up runs in a thread of the system's, the run's
// text written after it never goes out.
void write_text_output_for_clean_up();

// Text in the output encoding, as write_text takes it, in UTF-8: on POSIX
// the text itself; on Windows, when the output encoding is Shift_JIS, the
// text decoded into storage.
std::string_view utf8_of_output(std::string_view text, std::string& storage);

// Writes one line to standard error, once standard output is flushed so
// that the line follows what the run has written there: the text, UTF-8
// (on POSIX, bytes as given), then, when reason holds an error, the
// system's words for it: on POSIX the C library's (strerror); on Windows,
// for an error of std::system_category, FormatMessageW's in the system's
// language; for any other, its category's message. On Windows it goes to a
// console as UTF-16, and otherwise in the encoding that output_encoding
// would choose for standard error itself: UTF-8 when standard error is a
// file or a pipe and the console's output code page is 65001, else
// Shift_JIS. It needs no memory from the heap for an error of errno (on
// Windows, of std::system_category) or a FileError, so that a run out of
// memory can say why.
void write_error_line(std::string_view text, const std::error_code& reason = {});

} // namespace zema
