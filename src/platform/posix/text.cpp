#include "text.h"

#include "file_error.h"
#include "output_buffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iconv.h>
#include <initializer_list>
#include <new>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zema {

namespace {

// Standard output to a file or a pipe goes out in writes of the buffer
// (output_buffer.h); to a terminal each text goes out at once.
OutputBuffer output_buffer;
bool output_at_once = false;
bool output_may_block = false; // standard output a pipe, a socket or a device

// How long the interrupt clean-up waits, in all, for standard output to
// take the buffer's lines: a reader that reads takes them at once.
constexpr long long clean_up_wait_milliseconds = 500;

long long milliseconds_of(const timespec& time)
{
    return static_cast<long long>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

// After a failed iconv_open, throws when the process was short of memory
// or of descriptors rather than of a converter. glibc reports a converter
// module that it could not load, for either lack, as EINVAL, as it reports a
// converter that does not exist; so when errno names neither lack, a page of
// memory and a descriptor are asked for at once.
void fail_if_short_of_resources(int error)
{
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
    if (error == EMFILE || error == ENFILE) {
        throw std::system_error(error, std::generic_category());
    }
    void* page = std::malloc(4096);
    std::free(page);
    if (page == nullptr) {
        throw std::bad_alloc();
    }
    const int descriptor = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int open_error = errno;
    if (descriptor < 0 && (open_error == EMFILE || open_error == ENFILE)) {
        throw std::system_error(open_error, std::generic_category());
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
}

// glibc calls code page 932 "CP932", other C libraries "WINDOWS-31J". Never
// "SHIFT_JIS": glibc's converter of that name reads 0x5C as a yen sign and
// differs from code page 932 in thousands of pairs. The characters come out
// as wchar_t, UTF-32 here, which glibc converts to with no module of its own
// to load. Each name is tried twice: a module whose loading met a passing
// lack of memory loads the second time, while one that does not exist
// fails again.
iconv_t open_converter()
{
    for (const char* name : {"CP932", "WINDOWS-31J"}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (const iconv_t converter = iconv_open("WCHAR_T", name); converter != no_converter) {
                return converter;
            }
            fail_if_short_of_resources(errno);
        }
    }
    return no_converter;
}

// Opened at the first name that is not ASCII and kept for the rest of the
// run; the process's end releases it. That there is none is kept too; a
// failure for lack of memory or of descriptors is not, and throws
// std::bad_alloc or std::system_error, which end the run at its boundary.
iconv_t code_page_932_converter()
{
    static iconv_t converter = no_converter;
    static bool absent = false;
    if (converter == no_converter && !absent) {
        converter = open_converter();
        absent = converter == no_converter;
    }
    return converter;
}

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t holds UTF-32 on POSIX");

} // namespace

bool has_code_page_932()
{
    return code_page_932_converter() != no_converter;
}

std::optional<char32_t> decode_code_page_932(std::string_view bytes)
{
    const iconv_t converter = code_page_932_converter();
    char* in = const_cast<char*>(bytes.data()); // iconv only reads it
    std::size_t in_left = bytes.size();
    // Room for two characters, so that bytes of two show as such.
    wchar_t characters[2];
    char* out = reinterpret_cast<char*>(characters);
    std::size_t out_left = sizeof characters;
    const bool converted =
        iconv(converter, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1);
    iconv(converter, nullptr, nullptr, nullptr, nullptr); // no state carried to the next call
    if (!converted || in_left != 0 || out_left != sizeof characters - sizeof(wchar_t)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(characters[0]);
}

SystemName system_name(std::u32string_view characters)
{
    std::string name;
    append_utf8(characters, name);
    return name;
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

SystemName system_path(const std::string& argument)
{
    return argument;
}

bool has_console_of_its_own()
{
    return false;
}

void wait_for_enter() {}

OutputEncoding output_encoding()
{
    return OutputEncoding::utf8;
}

namespace {

} // namespace

void open_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, this one, as those below it are open.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened >= 0) {
            dup2(opened, descriptor);
            close(opened);
        }
        if (descriptor == STDOUT_FILENO) {
            output_buffer.error = std::error_code(EBADF, std::generic_category());
        }
    }
}

namespace {

// The bytes, with write alone, which is async-signal-safe; a write that
// fails is not made again.
std::error_code write_all_out(const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return {written < 0 ? errno : EIO, std::generic_category()};
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// The signals that the waits let in: those open when SignalsBlocked
// blocked them all.
sigset_t signals_open_in_waits;

} // namespace

// Called with every signal blocked: the wait alone lets those that were
// open in, so that an interrupt while the reader does not read cleans up at
// once, and the clean-up finds the buffer's start past every byte written.
OutputStep wait_for_output()
{
    if (!output_may_block) {
        return {};
    }
    pollfd output{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
    if (ppoll(&output, 1, nullptr, &signals_open_in_waits) < 0) {
        if (errno == EINTR) {
            return {.again = true};
        }
        return {.error = {errno, std::generic_category()}};
    }
    return {};
}

// With write alone, which is async-signal-safe. To a pipe, a socket or a
// device, standard output may block: a write there is of whole lines, at
// most PIPE_BUF bytes, which a pipe that poll finds writable takes at once
// and whole.
OutputStep write_output(const char* bytes, std::size_t size)
{
    const ssize_t written = write(STDOUT_FILENO, bytes, size);
    if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return {.again = true}; // another writer of the pipe took the room, or none was there
    }
    if (written <= 0) {
        return {.error = {written < 0 ? errno : EIO, std::generic_category()}};
    }
    return {.written = static_cast<std::size_t>(written)};
}

namespace {

// Every signal blocked while it lives; signals_open_in_waits is the mask
// it found. Never two at once.
struct SignalsBlocked {
    SignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &signals_open_in_waits);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &signals_open_in_waits, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;
};

// Every signal is blocked while the buffer goes out but in the waits, so
// that the clean-up never writes its bytes a second time.
void flush_output_buffer()
{
    const SignalsBlocked blocked;
    flush_output_buffer_held(output_buffer);
}

} // namespace

void start_text_output()
{
    output_at_once = isatty(STDOUT_FILENO) != 0;
    struct stat output {};
    output_may_block =
        fstat(STDOUT_FILENO, &output) == 0 && !S_ISREG(output.st_mode) && !S_ISBLK(output.st_mode);
    output_buffer.part = output_may_block ? PIPE_BUF : SIZE_MAX;
}

// A text longer than the buffer goes out at once, after what the buffer
// holds. After a write failed nothing more goes out, from the run or from
// the clean-up: the buffer stays empty.
void write_text(std::string_view text)
{
    if (output_at_once || output_buffer.end.load() + text.size() > sizeof output_buffer.bytes) {
        flush_output_buffer();
    }
    if (output_buffer.error) {
        return;
    }
    if (output_at_once) {
        output_buffer.error = write_all_out(text.data(), text.size());
        return;
    }
    if (text.size() > sizeof output_buffer.bytes) {
        const SignalsBlocked blocked;
        std::atomic<std::size_t> start{0};
        output_buffer.error =
            write_out_waiting(text.data(), start, text.size(), output_buffer.part);
        return;
    }
    const std::size_t end = output_buffer.end.load();
    std::copy(text.begin(), text.end(), output_buffer.bytes + end);
    output_buffer.end.store(end + text.size());
}

std::error_code finish_text_output()
{
    flush_output_buffer();
    return output_buffer.error;
}

// From the signal handler, once the run's files are in place. Standard
// output that may block gets what it takes within the clean-up's wait, in
// whole lines; a reader that does not read loses the rest.
void write_text_output_for_clean_up()
{
    std::size_t start = output_buffer.start.load();
    const std::size_t end = output_buffer.end.load();
    if (start >= end) {
        return;
    }
    output_buffer.start.store(end);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long deadline = milliseconds_of(now) + clean_up_wait_milliseconds;
    while (start < end) {
        if (output_may_block) {
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long left = deadline - milliseconds_of(now);
            pollfd output{.fd = STDOUT_FILENO, .events = POLLOUT, .revents = 0};
            const int ready = left > 0 ? poll(&output, 1, static_cast<int>(left)) : 0;
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return;
            }
        }
        const ssize_t written =
            write(STDOUT_FILENO, output_buffer.bytes + start,
                  next_part(output_buffer.bytes + start, end - start, output_buffer.part));
        if (written < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        start += static_cast<std::size_t>(written);
    }
}

std::string_view utf8_of_output(std::string_view text, std::string&)
{
    return text;
}

namespace {

// The words of an error from errno or a FileError need no memory; any
// other's come from its category.
std::string_view words_of(const std::error_code& error, std::string& storage)
{
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        return std::strerror(error.value());
    }
    if (error.category() == file_error_category()) {
        return file_error_words(static_cast<FileError>(error.value()));
    }
    storage = error.message();
    return storage;
}

} // namespace

// One write, from a buffer on the stack; a longer line is cut.
void write_error_line(std::string_view text, const std::error_code& reason)
{
    flush_output_buffer();
    char line[8192];
    std::size_t size = 0;
    const auto append = [&](std::string_view part) {
        const std::size_t taken = std::min(part.size(), sizeof line - 1 - size);
        std::copy_n(part.data(), taken, line + size);
        size += taken;
    };
    std::string storage;
    append(text);
    if (reason) {
        append(words_of(reason, storage));
    }
    line[size++] = '\n';
    std::fwrite(line, 1, size, stderr);
}

} // namespace zema
