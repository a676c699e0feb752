#include "text.h"

#include "file_error.h"
#include "output_buffer.h"

#include <windows.h>
// After windows.h, which it needs.
#include <algorithm>
#include <optional>
#include <shellapi.h>
#include <string>

namespace zema {

namespace {

// Standard output to a file or a pipe goes out with WriteFile in writes of
// the buffer (output_buffer.h); each "\n" is held as CR LF, as the C
// library's text mode writes it. To a console each line goes out at once.
// The lock keeps the clean-up's thread and the run's apart: the run's
// thread lets it go during each WriteFile, which a pipe that nobody reads
// holds up, and the clean-up takes it and never lets it go, as the process
// ends after it. The lock is initialised statically, and the buffer before
// main, so that the clean-up finds them ready at any time.
OutputBuffer output_buffer;   // its error GetLastError's, of std::system_category
bool output_in_write = false; // the run's thread writes from the buffer's start on
SRWLOCK output_lock = SRWLOCK_INIT;

// Standard output is a pipe: it goes in writes of whole lines, at most a
// page, so that a write cut short by the process's end leaves no line half
// out where the pipe takes a page at once.
bool output_to_pipe = false;
constexpr std::size_t pipe_part = 4096;

// How long the console handler waits, in all, for the run's thread to let
// the output lock go: it holds it only to copy text.
constexpr ULONGLONG clean_up_lock_milliseconds = 500;

// NtQueryInformationFile's class FilePipeLocalInformation, which tells the
// room in a pipe's buffer ("FILE_PIPE_LOCAL_INFORMATION structure"), found
// in ntdll at the start; wine answers it for its own pipes alone.
struct PipeLocalInformation {
    ULONG type;
    ULONG configuration;
    ULONG most_instances;
    ULONG instances;
    ULONG inbound_quota;
    ULONG read_data_available;
    ULONG outbound_quota;
    ULONG write_quota_available;
    ULONG state;
    ULONG end;
};
struct IoStatus {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};
constexpr int file_pipe_local_information = 24;
using QueryInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
QueryInformationFile query_information_file = nullptr;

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

std::error_code system_error_of(DWORD error)
{
    return {static_cast<int>(error), std::system_category()};
}

} // namespace

OutputStep wait_for_output()
{
    return {};
}

// With output_lock held, which the WriteFile goes without, so that the
// console handler never waits for a write that standard output holds up:
// output_in_write tells it that the bytes from the buffer's start on are
// being written. Once the handler has the lock, this thread waits for it
// until the process ends.
OutputStep write_output(const char* bytes, std::size_t size)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    output_in_write = true;
    ReleaseSRWLockExclusive(&output_lock);
    DWORD written = 0;
    const BOOL wrote = WriteFile(output, bytes, static_cast<DWORD>(size), &written, nullptr);
    const DWORD error = wrote != 0 ? 0 : GetLastError();
    AcquireSRWLockExclusive(&output_lock);
    output_in_write = false;
    if (wrote == 0) {
        return {.error = system_error_of(error != 0 ? error : ERROR_WRITE_FAULT)};
    }
    if (written == 0) {
        return {.error = system_error_of(ERROR_WRITE_FAULT)};
    }
    return {.written = written};
}

namespace {

// With output_lock held.
void flush_output_buffer_locked()
{
    flush_output_buffer_held(output_buffer);
}

void flush_output_buffer()
{
    AcquireSRWLockExclusive(&output_lock);
    flush_output_buffer_locked();
    ReleaseSRWLockExclusive(&output_lock);
}

// With output_lock held: the text into the buffer, each "\n" as CR LF, the
// buffer written out first when the text does not fit, and whenever it is
// full for a text longer than it.
void append_to_output_buffer(std::string_view text)
{
    const std::size_t size =
        text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (output_buffer.end.load() + size > sizeof output_buffer.bytes) {
        flush_output_buffer_locked();
    }
    for (const char c : text) {
        std::size_t end = output_buffer.end.load();
        if (end + 2 > sizeof output_buffer.bytes) {
            flush_output_buffer_locked();
            end = output_buffer.end.load();
        }
        if (c == '\n') {
            output_buffer.bytes[end++] = '\r';
        }
        output_buffer.bytes[end++] = c;
        output_buffer.end.store(end);
    }
}

// The error of a console write that failed, kept when it is the first.
void note_console_failure()
{
    if (!output_buffer.error) {
        const DWORD error = GetLastError();
        output_buffer.error = system_error_of(error != 0 ? error : ERROR_WRITE_FAULT);
    }
}

} // namespace

// Whether standard output is a console is decided once, at its first use.
void start_text_output()
{
    output_to_pipe =
        console() == nullptr && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
    output_buffer.part = output_to_pipe ? pipe_part : SIZE_MAX;
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); ntdll != nullptr) {
        // Through void (*)(), which converts to any function type.
        query_information_file = reinterpret_cast<QueryInformationFile>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationFile")));
    }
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
        } else if (written != static_cast<DWORD>(length) && !output_buffer.error) {
            output_buffer.error = system_error_of(ERROR_WRITE_FAULT);
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

std::error_code finish_text_output()
{
    flush_output_buffer();
    return output_buffer.error;
}

namespace {

// The room in standard output's pipe, when the pipe tells it.
std::optional<std::size_t> pipe_room(HANDLE output)
{
    PipeLocalInformation information{};
    IoStatus status{};
    if (query_information_file == nullptr ||
        query_information_file(output, &status, &information, sizeof information,
                               file_pipe_local_information) < 0) {
        return std::nullopt;
    }
    return information.write_quota_available;
}

} // namespace

// From the console control handler's thread. The lock is waited for a
// while, and kept, so that nothing is written after this. The buffer is
// not written while the run's thread writes from it, and to a pipe only in
// whole lines that its room takes at once; a pipe that does not tell its
// room, as wine's of the host, gets none.
void write_text_output_for_clean_up()
{
    const ULONGLONG deadline = GetTickCount64() + clean_up_lock_milliseconds;
    bool locked = TryAcquireSRWLockExclusive(&output_lock) != 0;
    while (!locked && GetTickCount64() < deadline) {
        Sleep(1);
        locked = TryAcquireSRWLockExclusive(&output_lock) != 0;
    }
    if (!locked || output_in_write || output_buffer.error ||
        output_buffer.start.load() >= output_buffer.end.load()) {
        return;
    }
    const std::size_t start = output_buffer.start.load();
    const std::size_t end = output_buffer.end.load();
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* bytes = output_buffer.bytes + start;
    std::size_t size = end - start;
    if (output_to_pipe) {
        const std::optional<std::size_t> room = pipe_room(output);
        std::size_t fits = room ? std::min(*room, size) : 0;
        while (fits > 0 && fits < size && bytes[fits - 1] != '\n') {
            --fits;
        }
        size = fits;
    }
    write_all_out(bytes, size);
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

// A line to standard error is built in these, on the stack, so that a run
// out of memory can say why; a longer line is cut.
constexpr std::size_t error_line_characters = 4096;
// Each UTF-16 unit of the line takes at most three bytes in UTF-8 or in
// code page 932, and the line end two.
constexpr std::size_t error_line_bytes = error_line_characters * 3 + 2;

// A line being built: UTF-16 units, the room for CR LF kept.
struct WideLine {
    wchar_t units[error_line_characters + 2];
    std::size_t size = 0;
};

std::size_t room_of(const WideLine& line)
{
    return error_line_characters - line.size;
}

// The UTF-8 text appended, cut before a character that does not fit: a
// byte of UTF-8 gives at most one unit of UTF-16.
void append_utf8_to(WideLine& line, std::string_view text)
{
    std::size_t taken = text.size() < room_of(line) ? text.size() : room_of(line);
    while (taken < text.size() && taken > 0 &&
           (static_cast<unsigned char>(text[taken]) & 0xC0) == 0x80) {
        --taken; // a continuation byte: the character would be cut
    }
    if (taken == 0) {
        return;
    }
    const int decoded =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(taken),
                            line.units + line.size, static_cast<int>(room_of(line)));
    line.size += static_cast<std::size_t>(decoded > 0 ? decoded : 0);
}

// The error's number in decimal, as the words when the system has none.
void append_error_number(WideLine& line, DWORD number)
{
    char digits[24] = "error ";
    std::size_t size = 6;
    char reversed[12];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) {
        digits[size++] = reversed[--count];
    }
    append_utf8_to(line, std::string_view(digits, size));
}

// A language of 0 lets FormatMessageW take the thread's, then the user's,
// then the system's, as the page "FormatMessage function" lists them. Its
// text ends with a period (an ideographic one in Japanese) and CR LF, which
// tar's way of a reason has not. The words of an error of the system or a
// FileError need no memory; any other's come from its category.
void append_words_of(WideLine& line, const std::error_code& error)
{
    if (error.category() == file_error_category()) {
        append_utf8_to(line, file_error_words(static_cast<FileError>(error.value())));
        return;
    }
    if (error.category() != std::system_category()) {
        append_utf8_to(line, error.message());
        return;
    }
    const DWORD length =
        room_of(line) == 0
            ? 0
            : FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error.value()), 0, line.units + line.size,
                             static_cast<DWORD>(room_of(line)), nullptr);
    if (length == 0) {
        append_error_number(line, static_cast<DWORD>(error.value()));
        return;
    }
    std::size_t end = line.size + length;
    while (end > line.size && (line.units[end - 1] == L'\r' || line.units[end - 1] == L'\n' ||
                               line.units[end - 1] == L' ' || line.units[end - 1] == L'.' ||
                               line.units[end - 1] == L'\u3002')) {
        --end;
    }
    line.size = end;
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

void write_error_line(std::string_view text, const std::error_code& reason)
{
    flush_output_buffer();
    WideLine line;
    append_utf8_to(line, text);
    if (reason) {
        append_words_of(line, reason);
    }
    DWORD written = 0;
    if (error_console() != nullptr) {
        line.units[line.size++] = L'\r';
        line.units[line.size++] = L'\n';
        WriteConsoleW(error_console(), line.units, static_cast<DWORD>(line.size), &written,
                      nullptr);
        return;
    }
    const UINT code_page = error_encoding() == OutputEncoding::utf8 ? CP_UTF8 : code_page_932;
    char bytes[error_line_bytes];
    const int size =
        line.size == 0
            ? 0
            : WideCharToMultiByte(code_page, 0, line.units, static_cast<int>(line.size), bytes,
                                  static_cast<int>(error_line_bytes - 2), nullptr, nullptr);
    std::size_t length = static_cast<std::size_t>(size > 0 ? size : 0);
    bytes[length++] = '\r';
    bytes[length++] = '\n';
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(length), &written, nullptr);
}

} // namespace zema
