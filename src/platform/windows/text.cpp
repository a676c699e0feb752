#include "text.h"

#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#include <string>

namespace zema {

namespace {

// Standard output to a file or a pipe goes out with WriteFile in writes of
// this buffer of the program's own, which the interrupt clean-up writes out
// too; each "\n" is held as CR LF, as the C library's text mode writes it.
// To a console each line goes out at once. The lock keeps the clean-up's
// thread and the run's apart: the clean-up takes it and never lets it go,
// as the process ends after it. Initialised statically, so that the
// clean-up finds it ready at any time.
char output_buffer[64 * 1024];
std::size_t output_size = 0;
DWORD output_error = 0; // GetLastError's value for the first write that failed
SRWLOCK output_lock = SRWLOCK_INIT;

constexpr UINT code_page_932 = 932;

// Characters from U+10000 on take a pair of surrogates in UTF-16.
constexpr char32_t surrogate_offset = 0x10000;

std::wstring utf16_of(std::u32string_view characters)
{
    std::wstring text;
    for (const char32_t c : characters) {
        if (c < surrogate_offset) {
            text += static_cast<wchar_t>(c);
        } else {
            text += static_cast<wchar_t>(0xD800 + ((c - surrogate_offset) >> 10));
            text += static_cast<wchar_t>(0xDC00 + ((c - surrogate_offset) & 0x3FF));
        }
    }
    return text;
}

// The console of standard output, if it is one; asked once.
HANDLE console()
{
    static const HANDLE handle = [] {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        return output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0 ? output
                                                                                    : nullptr;
    }();
    return handle;
}

} // namespace

bool has_code_page_932()
{
    static const bool valid = IsValidCodePage(code_page_932) != 0;
    return valid;
}

namespace {

// The single bytes that some versions of Windows decode and iconv's CP932
// does not: 0x80 (to U+0080), 0xA0 and 0xFD to 0xFF (to U+F8F0 to U+F8F3,
// private use). Refused here, so that both builds accept the same names on
// every Windows.
bool decodes_on_windows_alone(unsigned char byte)
{
    return byte == 0x80 || byte == 0xA0 || byte >= 0xFD;
}

} // namespace

std::optional<char32_t> decode_code_page_932(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > 2 ||
        (bytes.size() == 1 && decodes_on_windows_alone(static_cast<unsigned char>(bytes[0])))) {
        return std::nullopt;
    }
    wchar_t wide[2];
    const int decoded = MultiByteToWideChar(code_page_932, MB_ERR_INVALID_CHARS, bytes.data(),
                                            static_cast<int>(bytes.size()), wide, 2);
    if (decoded != 1) {
        return std::nullopt;
    }
    return static_cast<char32_t>(wide[0]);
}

SystemName system_name(std::u32string_view characters)
{
    return utf16_of(characters);
}

namespace {

std::string utf8_of(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.pop_back(); // the NUL
    return text;
}

} // namespace

// The C library's argv holds the arguments in the ANSI code page, which may
// not have every character of a path; the wide command line has them all.
std::vector<std::string> program_arguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(utf8_of(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

SystemName system_path(const std::string& argument)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, argument.data(),
                                         static_cast<int>(argument.size()), nullptr, 0);
    std::wstring path(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, argument.data(), static_cast<int>(argument.size()), path.data(),
                        size);
    return path;
}

// Explorer gives a program started from it, or from a file dropped on it, a
// console that holds that process alone.
bool has_console_of_its_own()
{
    DWORD processes[2];
    DWORD mode = 0;
    return GetConsoleProcessList(processes, 2) == 1 && console() != nullptr &&
           GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void wait_for_enter()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t c = 0;
    DWORD got = 0;
    while (ReadConsoleW(input, &c, 1, &got, nullptr) != 0 && got == 1 && c != L'\r' && c != L'\n') {
    }
}

// A console's own output is Shift_JIS until write_text makes it UTF-16.
OutputEncoding output_encoding()
{
    static const OutputEncoding encoding = console() == nullptr && GetConsoleOutputCP() == CP_UTF8
                                               ? OutputEncoding::utf8
                                               : OutputEncoding::shift_jis;
    return encoding;
}

void open_standard_streams() {}

namespace {

// The bytes, to the standard output handle; a write that fails is not
// made again. GetLastError's value, or 0 when every byte went out.
DWORD write_all_out(const char* bytes, std::size_t size)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (WriteFile(output, bytes, part, &written, nullptr) == 0) {
            const DWORD error = GetLastError();
            return error != 0 ? error : ERROR_WRITE_FAULT;
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        bytes += written;
        size -= written;
    }
    return 0;
}

// With output_lock held.
void flush_output_buffer_locked()
{
    if (output_size > 0 && output_error == 0) {
        output_error = write_all_out(output_buffer, output_size);
    }
    output_size = 0;
}

void flush_output_buffer()
{
    AcquireSRWLockExclusive(&output_lock);
    flush_output_buffer_locked();
    ReleaseSRWLockExclusive(&output_lock);
}

// With output_lock held: the text into the buffer, each "\n" as CR LF,
// the buffer written out whenever it is full.
void append_to_output_buffer(std::string_view text)
{
    for (const char c : text) {
        if (output_size + 2 > sizeof output_buffer) {
            flush_output_buffer_locked();
        }
        if (c == '\n') {
            output_buffer[output_size++] = '\r';
        }
        output_buffer[output_size++] = c;
    }
}

// The error of a console write that failed, kept when it is the first.
void note_console_failure()
{
    if (output_error == 0) {
        const DWORD error = GetLastError();
        output_error = error != 0 ? error : ERROR_WRITE_FAULT;
    }
}

} // namespace

// Whether standard output is a console is decided once, at its first use.
void start_text_output()
{
    (void)console();
}

// To a console, each line in UTF-16 with CR LF, as the console's own text
// stream ends it. The text is Shift_JIS that the program made, so it
// decodes in full.
void write_text(std::string_view text)
{
    if (console() == nullptr) {
        AcquireSRWLockExclusive(&output_lock);
        append_to_output_buffer(text);
        ReleaseSRWLockExclusive(&output_lock);
        return;
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        std::wstring wide(line.size() + 2, L'\0');
        const int decoded =
            line.empty()
                ? 0
                : MultiByteToWideChar(code_page_932, 0, line.data(), static_cast<int>(line.size()),
                                      wide.data(), static_cast<int>(wide.size()));
        if (decoded == 0 && !line.empty()) {
            note_console_failure();
        }
        std::size_t length = static_cast<std::size_t>(decoded);
        if (end != std::string_view::npos) {
            wide[length++] = L'\r';
            wide[length++] = L'\n';
        }
        DWORD written = 0;
        if (WriteConsoleW(console(), wide.data(), static_cast<DWORD>(length), &written, nullptr) ==
            0) {
            note_console_failure();
        } else if (written != static_cast<DWORD>(length) && output_error == 0) {
            output_error = ERROR_WRITE_FAULT;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

std::error_code finish_text_output()
{
    flush_output_buffer();
    return output_error == 0
               ? std::error_code()
               : std::error_code(static_cast<int>(output_error), std::system_category());
}

// From the console control handler's thread. The lock waits for an append
// or a flush of the run's thread to end, and is kept, so that nothing is
// written after this.
void write_text_output_for_clean_up()
{
    AcquireSRWLockExclusive(&output_lock);
    if (output_size > 0 && output_error == 0) {
        write_all_out(output_buffer, output_size);
    }
}

namespace {

// The console of standard error, if it is one; asked once.
HANDLE error_console()
{
    static const HANDLE handle = [] {
        const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        return error != INVALID_HANDLE_VALUE && GetConsoleMode(error, &mode) != 0 ? error : nullptr;
    }();
    return handle;
}

// The encoding of the lines to standard error, decided once as
// output_encoding is, from standard error's own console: UTF-8 when it is
// a file or a pipe and the console's output code page is 65001 (UTF-8),
// else Shift_JIS.
OutputEncoding error_encoding()
{
    static const OutputEncoding encoding =
        error_console() == nullptr && GetConsoleOutputCP() == CP_UTF8 ? OutputEncoding::utf8
                                                                      : OutputEncoding::shift_jis;
    return encoding;
}

std::wstring utf16_of_utf8(std::string_view text)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// A language of 0 lets FormatMessageW take the thread's, then the user's,
// then the system's, as the page "FormatMessage function" lists them. Its
// text ends with a period (an ideographic one in Japanese) and CR LF, which
// tar's way of a reason has not.
std::string words_of(const std::error_code& error)
{
    if (error.category() != std::system_category()) {
        return error.message();
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(static_cast<DWORD>(error.value()));
    }
    std::wstring words(text, length);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
            words.back() == L'.' || words.back() == L'\u3002')) {
        words.pop_back();
    }
    return utf8_of(words.c_str());
}

} // namespace

std::string_view utf8_of_output(std::string_view text, std::string& storage)
{
    if (output_encoding() == OutputEncoding::utf8 || text.empty()) {
        return text;
    }
    const int size = MultiByteToWideChar(code_page_932, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(code_page_932, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        size);
    storage = utf8_of(wide.c_str());
    return storage;
}

void write_error_line(std::string_view utf8_text, const std::error_code& reason)
{
    flush_output_buffer();
    std::string text(utf8_text);
    if (reason) {
        text += words_of(reason);
    }
    std::wstring wide = utf16_of_utf8(text);
    if (error_console() != nullptr) {
        wide += L"\r\n";
        DWORD written = 0;
        WriteConsoleW(error_console(), wide.data(), static_cast<DWORD>(wide.size()), &written,
                      nullptr);
        return;
    }
    std::string line;
    if (error_encoding() == OutputEncoding::utf8) {
        line = text;
    } else {
        const int size =
            WideCharToMultiByte(code_page_932, 0, wide.data(), static_cast<int>(wide.size()),
                                nullptr, 0, nullptr, nullptr);
        line.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(code_page_932, 0, wide.data(), static_cast<int>(wide.size()),
                            line.data(), size, nullptr, nullptr);
    }
    line += '\n'; // CR LF in the C library's text mode
    std::fputs(line.c_str(), stderr);
}

bool is_terminal(std::FILE* file)
{
    return _isatty(_fileno(file)) != 0;
}

} // namespace zema
