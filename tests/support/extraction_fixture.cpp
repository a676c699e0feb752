/*
 * Starts the program under test in a scratch work folder and holds what it leaves, its files, exit
 * status and standard error, against what the tests expect. The command line's configuration picks
 * the message texts once, before any test, and also decides how paths and error lines are checked
 * under wine. A fixture's set-up puts a sentinel file beside the work folder, and its tear-down
 * checks that nothing outside that folder changed. Runs are started in the work folder, and those
 * that go through run or run_as_other_user also have their standard error checked.
 */
#include "extraction_fixture.h"

#include "expected_messages.h"
#include "host_facilities.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zema::test {

namespace fs = std::filesystem;

// These stay empty until expect_messages_of fills them, so a test must read them while it runs,
// not in a static initializer.
std::string archive_missing;
std::string out_of_memory;
std::string archive_unreadable;
std::string archive_damaged;
std::string write_failed;
std::string names_not_converted;
std::string no_output_folder;
std::string press_enter;

void expect_messages_of(const ProgramUnderTest& program)
{
    const ExpectedMessages& expected = program.windows ? shift_jis_messages : utf8_messages;
    archive_missing = expected.archive_missing;
    out_of_memory = expected.out_of_memory;
    archive_unreadable = expected.archive_unreadable;
    archive_damaged = expected.archive_damaged;
    write_failed = expected.write_failed;
    names_not_converted = expected.names_not_converted;
    no_output_folder = expected.no_output_folder;
    press_enter = expected.press_enter;
}

int documented_status(Outcome outcome)
{
    switch (outcome) {
    case Outcome::done:
        return 0;
    case Outcome::archive_missing:
    case Outcome::archive_unreadable:
    case Outcome::no_memory_for_directory:
    case Outcome::no_memory_for_entry:
        return 1;
    case Outcome::cannot_create:
    case Outcome::write_failed:
    case Outcome::name_refused:
    case Outcome::names_not_converted:
    case Outcome::no_output_folder:
        return 2;
    case Outcome::archive_damaged:
        return 3;
    case Outcome::output_lost:
        return 4;
    case Outcome::usage_error:
        return 64;
    }
    // Reached only by a value that no case names; -1 lies outside the 0 to 255 that a POSIX
    // process can exit with.
    return -1;
}

// A file that cannot be opened reads as no bytes, so a comparison with empty contents does not
// show that the file exists.
Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_at_most_a_reason(const ProgramRun& result)
{
    if (program_under_test().windows) {
        return;
    }
    if (result.exit_status == 0) {
        EXPECT_EQ(result.err, "") << "a run that succeeds says nothing on standard error";
        return;
    }
    // regex_match must cover the whole text and no part but the last matches a newline, so a
    // second line fails. "zema-extract: X.M86: cannot write: No space left on device" with its
    // newline passes.
    static const std::regex reason_line(
        "zema-extract: ([^\n]+: cannot (open|read|create|replace|write|move): [^\n]+|cannot "
        "allocate memory|cannot load the code page 932 converter: [^\n]+)\n");
    EXPECT_TRUE(result.err.empty() || std::regex_match(result.err, reason_line))
        << "standard error holds one reason line at most: " << result.err;
}

std::string cannot_trace_the_program()
{
    return program_under_test().windows ? "strace sees wine's calls, not the program's"
                                        : cannot_trace();
}

// For the path X.M86 and the step "write", the line must start with "zema-extract: X.M86: cannot
// write: ". On POSIX the whole of standard error is compared; under wine the system's words are
// left open.
void expect_reason(const ProgramRun& result, const ReasonLine& reason)
{
    const std::string start =
        "zema-extract: " + path_for_program(reason.path) + ": cannot " + reason.step + ": ";
    if (!program_under_test().windows) {
        EXPECT_EQ(result.err, start + reason.posix_words + "\n");
        return;
    }
    // Wine may write lines of its own before the program's.
    const std::size_t at = result.err.find(start);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::size_t end = result.err.find('\n', at);
    ASSERT_NE(end, std::string::npos) << result.err;
    // The extra 1 allows for a carriage return before the newline. With a 35-character start at 0
    // and no words, the return is at 35 and the newline at 36, which is not greater than 36, so
    // the check fails.
    EXPECT_GT(end, at + start.size() + 1) << "the system's words follow: " << result.err;
    EXPECT_EQ(result.err.substr(end + 1), "") << "the reason is the last line";
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Returns an empty string on success, otherwise the system's words for the call that failed.
std::string set_append_only(const fs::path& path, bool on)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    std::string error;
    if (file < 0 || ioctl(file, FS_IOC_GETFLAGS, &flags) != 0) {
        error = std::strerror(errno);
    } else {
        // The flags just read are carried over, since setting replaces the whole set.
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        if (ioctl(file, FS_IOC_SETFLAGS, &flags) != 0) {
            error = std::strerror(errno);
        }
    }
    // Closed only after errno was turned into text, because close may change errno.
    if (file >= 0) {
        close(file);
    }
    return error;
}

void make_socket(const fs::path& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves room for the NUL, which the zeroed address already holds after the
    // copied path.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor leaves the socket's entry in the folder, which is what the caller
    // wants to have there.
    close(descriptor);
}

Bytes filled(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the sum modulo 256: seed 1 gives 1, 8, 15 and so on. As 7 is odd, the
        // pattern repeats only after 256 bytes, and two different seeds differ at every position.
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

Files files_in(const fs::path& folder)
{
    Files found;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        // is_regular_file follows symbolic links, so a link to a file is listed under the link's
        // name with the target's bytes. Folders, sockets and FIFOs are left out.
        if (name != "ZEMA_F" && item.is_regular_file()) {
            found[name] = read_file(item.path());
        }
    }
    return found;
}

// Unlike files_in, this lists entries of every kind, ZEMA_F included, sorted because directory
// order is unspecified.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string path_for_program(const fs::path& path)
{
    if (!program_under_test().windows) {
        return path.string();
    }
    std::string windows = path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    // Wine shows the root folder as drive Z:, so /tmp/X.M86 becomes Z:\tmp\X.M86, while a relative
    // path only has its slashes turned.
    return path.is_absolute() ? "Z:" + windows : windows;
}

void Extraction::SetUp()
{
    ASSERT_FALSE(program_under_test().command.empty()) << "give the program: --program PATH";
    fs::create_directory(work_);
    write_file(sentinel_, bytes_of("sentinel"));
}

void Extraction::TearDown()
{
    EXPECT_EQ(read_file(sentinel_), bytes_of("sentinel"));
    std::vector<std::string> in_root;
    for (const fs::directory_entry& item : fs::directory_iterator(root_.path())) {
        in_root.push_back(item.path().filename().string());
    }
    std::sort(in_root.begin(), in_root.end());
    EXPECT_EQ(in_root, (std::vector<std::string>{"S.M86", "work"}));
}

void Extraction::clear_work(Keep keep)
{
    for (const fs::directory_entry& item : fs::directory_iterator(work_)) {
        if (keep == Keep::nothing || item.path().filename() != "ZEMA_F") {
            fs::remove_all(item.path());
        }
    }
}

ProgramRun Extraction::run_as_other_user(const std::vector<std::string>& arguments, OtherUser may)
{
    // Only root can take on another user's identity; otherwise the program runs as the current
    // user and the choice in may has no effect.
    if (geteuid() != 0 || program_under_test().windows) {
        return run(arguments);
    }
    // Execute permission without read lets the other user pass through a folder but not list it.
    const fs::perms enterable =
        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(work_.parent_path(), enterable);
    if (may == OtherUser::writes_in_work) {
        fs::permissions(work_, fs::perms::all);
    } else {
        // Adding keeps the owner's permissions and grants the other user reading and entering.
        fs::permissions(work_, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    fs::permissions(program_copy_.path(), enterable);
    const fs::path copy = program_copy_.path() / "zema-extract";
    if (!fs::exists(copy)) {
        // The program is the last word of the command, after any emulator. The copy lies in a
        // folder the other user can enter, wherever the original is.
        fs::copy_file(program_under_test().command.back(), copy);
    }
    // Clearing the supplementary groups matters, as root's groups could still grant access that
    // the other user should lack.
    std::vector<std::string> command = {
        "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", copy.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProgramRun result = run_program(command, work_);
    expect_at_most_a_reason(result);
    return result;
}

ProgramRun Extraction::run(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra_env,
                           const std::vector<std::string>& wrapper)
{
    ProgramRun result = run_allowing_errors(arguments, extra_env, wrapper);
    expect_at_most_a_reason(result);
    return result;
}

void ReplacedHeap::SetUp()
{
    Extraction::SetUp();
    if (program_under_test().windows) {
        GTEST_SKIP() << "wine has no LD_PRELOAD";
    }
    if (program_under_test().sanitized) {
        GTEST_SKIP() << "the sanitizer's heap cannot be replaced";
    }
}

ProgramRun Extraction::run_allowing_errors(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& extra_env,
                                           const std::vector<std::string>& wrapper)
{
    // The wrapper comes first so that it starts the program: strace with its options, then any
    // emulator, the program and its arguments.
    std::vector<std::string> command = wrapper;
    command.insert(command.end(), program_under_test().command.begin(),
                   program_under_test().command.end());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(command, work_, extra_env);
}

} // namespace zema::test
