// What the Windows program does beside what Windows adds to a file: another
// program that holds it open, and the attributes that a replacement keeps.
// Under wine, which shows these through the host: a file's hidden and system
// attributes are its user.DOSATTRIB extended attribute, and the share modes
// of open files hold across wine's processes.

#include "extraction_fixture.h"
#include "outcome.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// A program started in the folder with the arguments, a helper of the
// tests or the program under test, its standard input and output pipes of
// this process's; output_pipe_size, when not 0, is the bytes its output
// pipe holds. Its standard input ends, which tells a helper to finish, when
// this goes or at finish.
class StartedProgram {
  public:
    StartedProgram(const fs::path& folder, std::vector<std::string> command,
                   int output_pipe_size = 0)
    {
        int to_helper[2];
        int from_helper[2];
        if (pipe2(to_helper, O_CLOEXEC) != 0 || pipe2(from_helper, O_CLOEXEC) != 0 ||
            (output_pipe_size != 0 && fcntl(from_helper[1], F_SETPIPE_SZ, output_pipe_size) <= 0)) {
            std::abort();
        }
        std::vector<char*> argv;
        for (std::string& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::fflush(nullptr);
        helper_ = fork();
        if (helper_ == 0) {
            if (chdir(folder.c_str()) != 0 || dup2(to_helper[0], STDIN_FILENO) < 0 ||
                dup2(from_helper[1], STDOUT_FILENO) < 0) {
                _exit(127);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(to_helper[0]);
        close(from_helper[1]);
        input_ = to_helper[1];
        output_ = from_helper[0];
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram() { finish(); }

    // The next line it writes, with its line end; what it wrote before it
    // ended when it ends first.
    std::string read_line()
    {
        std::string line;
        char byte = 0;
        while (!line.ends_with('\n')) {
            const ssize_t n = read(output_, &byte, 1);
            if (n == 1) {
                line += byte;
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        return line;
    }

    // Reads its output, a pipe's worth at most at a time, until what was
    // read holds the text or the output ends: what was read.
    std::string read_until(std::string_view text)
    {
        std::string read_so_far;
        char chunk[4096];
        while (read_so_far.find(text) == std::string::npos) {
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got > 0) {
                read_so_far.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        return read_so_far;
    }

    // Waits until its output pipe holds a byte, true, or until it has ended
    // without one, false.
    bool wait_for_output()
    {
        int waiting = 0;
        siginfo_t ended{};
        while (ioctl(output_, FIONREAD, &waiting) == 0 && waiting == 0 &&
               waitid(P_PID, static_cast<id_t>(helper_), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                   0 &&
               ended.si_pid == 0) {
            usleep(10000);
        }
        return waiting > 0;
    }

    // Ends its standard input, then waits for it to end: the rest of what
    // it wrote.
    std::string finish()
    {
        if (helper_ < 0) {
            return {};
        }
        close(input_);
        std::string rest;
        char chunk[256];
        for (ssize_t got; (got = read(output_, chunk, sizeof chunk)) != 0;) {
            if (got > 0) {
                rest.append(chunk, static_cast<std::size_t>(got));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(output_);
        int status = 0;
        waitpid(helper_, &status, 0);
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        helper_ = -1;
        return rest;
    }

    // After finish: its exit status, -1 when it did not exit normally.
    int exit_status() const { return exit_status_; }

  private:
    pid_t helper_ = -1;
    int input_ = -1;
    int output_ = -1;
    int exit_status_ = -1;
};

std::vector<std::string> with_arguments(std::vector<std::string> command,
                                        const std::vector<std::string>& arguments)
{
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The helper (tests/windows/hold_file.cpp), started in the folder, holding
// the named file or folder open with the share mode until this goes.
class HeldOpen {
  public:
    HeldOpen(const fs::path& folder, const std::string& share, const std::string& name)
        : helper_(folder, with_arguments(program_under_test().hold_file, {share, name})),
          held_(helper_.read_line() == "held\n")
    {
    }

    bool held() const { return held_; }

  private:
    StartedProgram helper_;
    bool held_;
};

constexpr const char* name = "X.M86";

// Wine moves a file by name, as Windows before 10 1809 does, and refuses
// to move one over a file that another program holds open, whatever that
// program shares. The run tries again for about half a second, then ends
// with status 2: the old file whole, nothing written after it and no
// temporary file left. Windows 10 1809 and later move the new file through
// its handle with POSIX semantics, which the documented-calls build answers
// as documented where the holder shares deletion; where it does not, that
// build gives wine's answer, and only Windows shows its own.
TEST_F(Extraction, AFileHeldOpenIsReplacedOrLeftWhole)
{
    if (program_under_test().hold_file.empty()) {
        GTEST_SKIP() << "only the Windows program meets files that others hold open";
    }
    // The holder's share mode: r, w, d; "-" for none.
    const char* const shares[] = {"-", "r", "w", "d", "rw", "rd", "wd", "rwd"};
    const Bytes old_data = filled(500, 9);
    const Bytes new_data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, new_data}, {"Y.M26", filled(7, 2)}})));
    for (const std::string share : shares) {
        SCOPED_TRACE("shared: " + share);
        const bool replaced =
            program_under_test().documented_calls && share.find('d') != std::string::npos;
        clear_work();
        write_file(work() / name, old_data);
        {
            const HeldOpen holder(work(), share, name);
            ASSERT_TRUE(holder.held());
            const ProgramRun result = run();
            if (replaced) {
                const std::vector<std::string> lines = {"extract : X.M86", "extract : Y.M26",
                                                        "done."};
                EXPECT_EQ(result.out, output_lines(lines));
                EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
                EXPECT_EQ(read_file(work() / name), new_data);
                // With POSIX semantics the replaced file has no name while
                // its holder keeps it open.
                EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "Y.M26", "ZEMA_F"}));
            } else {
                EXPECT_EQ(result.out, output_lines({"extract : X.M86"}));
                EXPECT_EQ(result.exit_status, documented_status(Outcome::cannot_create));
                EXPECT_EQ(read_file(work() / name), old_data);
            }
        }
        // The replaced file goes with its holder's handle.
        const std::vector<std::string> left =
            replaced ? std::vector<std::string>{name, "Y.M26", "ZEMA_F"}
                     : std::vector<std::string>{name, "ZEMA_F"};
        EXPECT_EQ(names_in(work()), left);
    }
}

constexpr const char* dos_attributes = "user.DOSATTRIB";
constexpr unsigned hidden = 0x2;
constexpr unsigned system_file = 0x4;

// The hidden and system bits that wine keeps for the file; -1 when the file
// system cannot hold wine's attribute.
int hidden_and_system(const fs::path& file)
{
    char value[64] = {};
    const ssize_t size = getxattr(file.c_str(), dos_attributes, value, sizeof value - 1);
    if (size < 0) {
        return errno == ENODATA ? 0 : -1;
    }
    return static_cast<int>(std::strtoul(value, nullptr, 16) & (hidden | system_file));
}

// Wine derives a file's access list from its mode. One that differs from
// a new file's is set on the replacement, which must not stop it; wine maps
// the list back to a mode of its own, so the mode is not compared.
TEST_F(Extraction, AReplacedFileKeepsItsHiddenAndSystemAttributes)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "hidden and system are attributes of Windows files";
    }
    struct Case {
        const char* what = "";
        unsigned attributes = 0; // the old file's
        fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::others_read;
    };
    const Case cases[] = {
        {.what = "none"},
        {.what = "hidden", .attributes = hidden},
        {.what = "system", .attributes = system_file},
        {.what = "hidden and system", .attributes = hidden | system_file},
        {.what = "an access list of its own, and hidden",
         .attributes = hidden,
         .mode = fs::perms::owner_read | fs::perms::owner_write},
    };
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, data}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / name, filled(500, 9));
        fs::permissions(work() / name, c.mode);
        const std::string value = "0x" + std::to_string(c.attributes); // one hexadecimal digit
        if (setxattr((work() / name).c_str(), dos_attributes, value.data(), value.size(), 0) != 0) {
            GTEST_SKIP() << "the file system holds no user extended attributes, where wine keeps "
                            "a file's hidden and system attributes";
        }
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(read_file(work() / name), data);
        EXPECT_EQ(hidden_and_system(work() / name), static_cast<int>(c.attributes));
        EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));
    }
}

// A replacement lands in the folder the run writes in, whatever the current
// folder: Windows takes a relative name in a move through a handle from the
// current folder, where a same-named file of the user's stays as it was.
TEST_F(Extraction, AReplacementLandsInTheOutputFolderNotTheCurrentOne)
{
    struct Case {
        const char* what = "";
        std::vector<std::string> arguments;
        const char* folder = ""; // where the run writes, below the work folder
    };
    const std::string game = path_for_program("game");
    const std::string archive = path_for_program(fs::path("game") / "ZEMA_F");
    const Case cases[] = {
        {"ARCHIVE, a folder", {game}, "game"},
        {"ARCHIVE, the file", {archive}, "game"},
        {"ARCHIVE, the folder's absolute path", {path_for_program(work() / "game")}, "game"},
        {"-C DIR and ARCHIVE", {"-C", path_for_program("out"), archive}, "out"},
    };
    const Bytes data = filled(100, 1);
    const Bytes users = filled(300, 5);
    const Bytes archive_bytes =
        build_archive(sequential_layout({{name, data}, {"NEW.M26", filled(7, 2)}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        fs::create_directories(work() / "game");
        fs::create_directories(work() / "out");
        write_file(work() / "game" / "ZEMA_F", archive_bytes);
        write_file(work() / c.folder / name, filled(500, 9)); // replaced
        write_file(work() / name, users);                     // the current folder's
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "extract : NEW.M26", "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(read_file(work() / c.folder / name), data);
        EXPECT_EQ(read_file(work() / name), users);
        EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "game", "out"}));
        const std::vector<std::string> written = {"NEW.M26", name};
        EXPECT_EQ(names_in(work() / "out"),
                  c.folder == std::string("out") ? written : std::vector<std::string>{});
    }
}

// The output folder is fixed when the run starts: a -C link that points
// elsewhere once part of the files are written sends none of the rest
// there. The run's standard output, a pipe of one page, takes part of the
// output buffer's first flush and holds the run there while the link changes.
TEST_F(Extraction, ALinkToTheFolderChangedDuringTheRunChangesNothing)
{
    // More entries than the output's buffer (64 KiB) holds lines for.
    constexpr int entries = 5000;
    std::vector<std::pair<std::string, Bytes>> layout;
    for (int i = 0; i < entries; ++i) {
        layout.emplace_back("F" + std::to_string(10000 + i) + ".M86", filled(1, 7));
    }
    write_archive(build_archive(sequential_layout(layout)));
    fs::create_directory(work() / "first");
    fs::create_directory(work() / "second");
    fs::create_directory_symlink("first", work() / "link");
    std::vector<std::string> command = program_under_test().command;
    for (const std::string& argument :
         {std::string("-C"), path_for_program("link"), path_for_program(work() / "ZEMA_F")}) {
        command.push_back(argument);
    }
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(output[1], F_SETPIPE_SZ, 4096), 0);
    const pid_t program = start_program(command, work(), output[1]);
    close(output[1]);
    // Its first bytes come with the buffer's first flush, which the pipe
    // cannot take whole: the run waits there until the pipe is read.
    int waiting = 0;
    while (ioctl(output[0], FIONREAD, &waiting) == 0 && waiting == 0 &&
           waitpid(program, nullptr, WNOHANG) == 0) {
        usleep(10000);
    }
    ASSERT_GT(waiting, 0) << "the run ended before it wrote its output";
    ASSERT_LT(names_in(work() / "first").size(), static_cast<std::size_t>(entries));
    fs::remove(work() / "link");
    fs::create_directory_symlink("second", work() / "link");
    std::string out;
    char chunk[4096];
    for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) != 0;) {
        if (got > 0) {
            out.append(chunk, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(output[0]);
    int status = 0;
    waitpid(program, &status, 0);
    EXPECT_TRUE(out.ends_with(output_lines({"done."})));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == documented_status(Outcome::done));
    EXPECT_EQ(names_in(work() / "first").size(), static_cast<std::size_t>(entries));
    EXPECT_EQ(names_in(work() / "second"), std::vector<std::string>{});
}

// Windows limits a path that lacks the long-path prefix to MAX_PATH (260)
// characters, a relative one included, and the temporary file's name is 34
// characters more than the entry's. The folder here is 5 levels of 50
// characters below the work folder: every path the run uses is beyond the
// limit. Wine does not enforce it, so there this shows only that the
// prefixed paths reach the right files.
TEST_F(Extraction, ADeepFolderIsWrittenAndReplacedIn)
{
    fs::path deep = "deep";
    for (char level = 'a'; level < 'f'; ++level) {
        deep /= std::string(50, level);
    }
    struct Case {
        const char* what = "";
        bool absolute = false;
        bool with_directory_option = false;
    };
    const Case cases[] = {
        {.what = "the folder, relative"},
        {.what = "the folder, absolute", .absolute = true},
        {.what = "-C and the archive, absolute", .absolute = true, .with_directory_option = true},
    };
    const Bytes data = filled(100, 1);
    const Bytes archive =
        build_archive(sequential_layout({{name, data}, {"NEW.M26", filled(7, 2)}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        fs::create_directories(work() / deep);
        write_file(work() / deep / "ZEMA_F", archive);
        write_file(work() / deep / name, filled(500, 9)); // replaced
        const fs::path folder = c.absolute ? work() / deep : deep;
        ASSERT_GT(path_for_program(work() / deep).size(), 260u);
        const std::vector<std::string> arguments =
            c.with_directory_option ? std::vector<std::string>{"-C", path_for_program(folder),
                                                               path_for_program(folder / "ZEMA_F")}
                                    : std::vector<std::string>{path_for_program(folder)};
        const ProgramRun result = run(arguments);
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "extract : NEW.M26", "done."}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(read_file(work() / deep / name), data);
        EXPECT_EQ(read_file(work() / deep / "NEW.M26"), filled(7, 2));
        EXPECT_EQ(names_in(work() / deep), (std::vector<std::string>{"NEW.M26", name, "ZEMA_F"}));
    }
}

// Another program renames the -C folder again and again while the run
// writes in it: the folder is held for the run, so every rename is refused,
// and every file lands in it. The run's standard output, a pipe of one page,
// takes part of the output buffer's first flush and holds the run there,
// some of its files written, until the first rename has been tried; then
// the renames go on while the run writes some thousands of files more.
// They stop once the output has reached the line of the 5,001st entry,
// which stands more than two pipes' worth of bytes before the output's end:
// the run has not ended then, and still holds the folder.
TEST_F(Extraction, TheOutputFolderCannotBeRenamedDuringTheRun)
{
    if (program_under_test().rename_folder.empty()) {
        GTEST_SKIP() << "the Windows program holds its output folder open";
    }
    // More entries than the output's buffer (64 KiB) holds lines for.
    constexpr std::size_t entries = 6000;
    std::vector<std::pair<std::string, Bytes>> layout;
    for (std::size_t i = 0; i < entries; ++i) {
        layout.emplace_back("F" + std::to_string(10000 + i) + ".M86", filled(1, 7));
    }
    write_archive(build_archive(sequential_layout(layout)));
    fs::create_directory(work() / "out");
    StartedProgram program(
        work(),
        with_arguments(program_under_test().command,
                       {"-C", path_for_program("out"), path_for_program("ZEMA_F")}),
        4096);
    ASSERT_TRUE(program.wait_for_output()) << "the run ended before it wrote its output";
    ASSERT_LT(names_in(work() / "out").size(), entries);
    StartedProgram renamer(work(),
                           with_arguments(program_under_test().rename_folder, {"out", "moved"}));
    EXPECT_EQ(renamer.read_line(), "first: refused\n");
    std::string out = program.read_until("extract : F15000.M86");
    const std::string tries = renamer.finish();
    out += program.finish();
    EXPECT_TRUE(tries.starts_with("tries: ") && tries.ends_with(", moved: 0\n")) << tries;
    EXPECT_TRUE(out.ends_with(output_lines({"done."})));
    EXPECT_EQ(program.exit_status(), 0);
    EXPECT_FALSE(fs::exists(work() / "moved"));
    ASSERT_TRUE(fs::is_directory(work() / "out"));
    EXPECT_EQ(names_in(work() / "out").size(), entries);
}

// Another program holds the folder open sharing only reading, as one that
// reads its listing may: the check that the folder takes new files meets a
// sharing violation there, which is no refusal, as a file is created in the
// folder whatever its holders share. The listing says so, and the run
// writes its files. Both the -C folder and the current one.
TEST_F(Extraction, AFolderHeldOpenSharingOnlyReadingTakesTheRunsFiles)
{
    if (program_under_test().hold_file.empty()) {
        GTEST_SKIP() << "only the Windows program meets folders that others hold open";
    }
    struct Case {
        const char* what = "";
        std::vector<std::string> arguments;
        const char* held = "";   // the folder held, below the work folder; "." is the work folder
        const char* folder = ""; // where the run writes, below the work folder
    };
    const Case cases[] = {
        {"the current folder", {}, ".", "."},
        {"-C DIR", {"-C", path_for_program("out"), path_for_program("ZEMA_F")}, "out", "out"},
    };
    const Bytes data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, data}, {"Y.M26", filled(7, 2)}})));
    // The data starts at 4 + 2 * 20 = 44.
    const std::string listing = output_lines({"what                  size   position  name",
                                              "extract                100         44  X.M86",
                                              "extract                  7        144  Y.M26",
                                              "2 entries: 2 to extract, 0 to replace, 0 unchanged, "
                                              "0 superseded, 107 bytes to write; 0 kept, 0 "
                                              "not selected, 0 refused, 0 damaged, 0 not reached"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        fs::create_directory(work() / "out");
        const HeldOpen holder(work(), "r", c.held);
        ASSERT_TRUE(holder.held());
        std::vector<std::string> listing_arguments = {"--list"};
        listing_arguments.insert(listing_arguments.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun listed = run(listing_arguments);
        EXPECT_EQ(listed.out, listing);
        EXPECT_EQ(listed.exit_status, 0);
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "extract : Y.M26", "done."}));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(work() / c.folder / name), data);
        EXPECT_EQ(read_file(work() / c.folder / "Y.M26"), filled(7, 2));
    }
}

// The documented-calls build answers the move through the handle
// (FileRenameInfoEx) with the error the test chooses, as another system or
// file system would. An answer that says the system cannot move a file
// through its handle closes the file and moves it by name, which wine does:
// the old file is replaced. Any other answer is a failure: the old file
// stays whole, the run ends with status 2, and no temporary file is left.
TEST_F(Extraction, TheMoveByNameFollowsOnlyTheAnswersOfASystemWithoutTheHandleMove)
{
    if (!program_under_test().documented_calls) {
        GTEST_SKIP() << "the documented-calls build gives the chosen answer";
    }
    struct Case {
        const char* what = "";
        int error = 0; // the Win32 error code
        bool moved_by_name = false;
    };
    const Case cases[] = {
        {"ERROR_INVALID_PARAMETER: Windows before 10 1809, wine", 87, true},
        {"ERROR_NOT_SUPPORTED: FAT", 50, true},
        {"ERROR_INVALID_FUNCTION: FAT, Windows 10 1607", 1, true},
        {"ERROR_FILE_SYSTEM_LIMITATION: ReFS", 665, true},
        {"ERROR_CALL_NOT_IMPLEMENTED", 120, true},
        {"ERROR_NOT_SAME_DEVICE: another drive", 17, false},
    };
    const Bytes old_data = filled(500, 9);
    const Bytes new_data = filled(100, 1);
    write_archive(build_archive(sequential_layout({{name, new_data}, {"Y.M26", filled(7, 2)}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / name, old_data);
        const ProgramRun result =
            run({}, {"ZEMA_DOCUMENTED_RENAME_EX_ERROR=" + std::to_string(c.error)});
        if (c.moved_by_name) {
            EXPECT_EQ(result.out, output_lines({"extract : X.M86", "extract : Y.M26", "done."}));
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(read_file(work() / name), new_data);
            EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "Y.M26", "ZEMA_F"}));
        } else {
            EXPECT_EQ(result.out, output_lines({"extract : X.M86"}));
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(read_file(work() / name), old_data);
            EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));
        }
    }
}

// On ReFS the 64-bit file index need not be unique, and the documented-calls
// build gives every file one index when the test asks: the archive is told
// from the file at an entry's name by the 128-bit FileIdInfo, so that a
// file with the archive's 64-bit index is replaced, and the archive itself,
// named as its first entry, is still refused.
TEST_F(Extraction, TheArchiveIsToldFromOtherFilesByTheirWholeFileId)
{
    if (!program_under_test().documented_calls) {
        GTEST_SKIP() << "the documented-calls build gives every file one 64-bit index";
    }
    struct Case {
        const char* what = "";
        const char* archive = ""; // its name, as the program is given it
        bool replaced = false;
    };
    const Case cases[] = {
        {"another file, of the archive's 64-bit index", "ZEMA_F", true},
        {"the archive itself, named as its first entry", name, false},
    };
    const Bytes old_data = filled(500, 9);
    const Bytes new_data = filled(100, 1);
    const Bytes archive = build_archive(sequential_layout({{name, new_data}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        write_file(work() / c.archive, archive);
        if (c.replaced) {
            write_file(work() / name, old_data);
        }
        const ProgramRun result = run({c.archive}, {"ZEMA_DOCUMENTED_SHARED_FILE_INDEX=1"});
        if (c.replaced) {
            EXPECT_EQ(result.out, output_lines({"extract : X.M86", "done."}));
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(read_file(work() / name), new_data);
            EXPECT_EQ(names_in(work()), (std::vector<std::string>{name, "ZEMA_F"}));
        } else {
            EXPECT_EQ(result.out, output_lines({"extract : X.M86"}));
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_EQ(read_file(work() / name), archive);
            EXPECT_EQ(names_in(work()), std::vector<std::string>{name});
        }
    }
}

// A file system without file IDs gives FileIdInfo's FileId as 0, and may
// give the 64-bit index as 0 too; a caller ignores 0 and all ones alike.
// The documented-calls build answers so when the test asks. A file whose
// ID is one of these is told from no other by it: another file at an
// entry's name is replaced. With no ID at all, the archive is refused by its
// name, in any letter case, where it lies in the folder the run writes in,
// and a file of its name in another folder is replaced.
TEST_F(Extraction, AFileSystemWithoutFileIdsHasTheArchiveRefusedByItsName)
{
    if (!program_under_test().documented_calls) {
        GTEST_SKIP() << "the documented-calls build gives the file IDs of such a file system";
    }
    struct Answer {
        const char* what = "";
        const char* chosen = ""; // ZEMA_DOCUMENTED_FILE_ID
    };
    const Answer answers[] = {
        {"FileId 0, the 64-bit index wine's", "none-128"},
        {"FileId all ones, the 64-bit index wine's", "ones-128"},
        {"FileId and the 64-bit index 0", "none"},
        {"FileId and the 64-bit index all ones", "ones"},
    };
    struct Case {
        const char* what = "";
        std::vector<std::string> arguments; // "game" and "out" are folders below the work folder
        const char* archive = "";           // where it lies, below the work folder
        const char* old_file = nullptr;     // the file at the entry's name, when another one
    };
    const Case cases[] = {
        {"another file at the entry's name", {"ZEMA_F"}, "ZEMA_F", name},
        {"the archive itself, named as its first entry", {name}, name},
        {"the archive itself, in another letter case", {"x.m86"}, "x.m86"},
        {"the archive itself, -C its folder", {"-C", "game", "game/X.M86"}, "game/X.M86"},
        {"-C another folder, with a file of the archive's name",
         {"-C", "out", "game/X.M86"},
         "game/X.M86",
         "out/X.M86"},
    };
    const Bytes old_data = filled(500, 9);
    const Bytes new_data = filled(100, 1);
    const Bytes archive = build_archive(sequential_layout({{name, new_data}}));
    for (const Answer& answer : answers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(answer.what) + "; " + c.what);
            clear_work(Keep::nothing);
            fs::create_directory(work() / "game");
            fs::create_directory(work() / "out");
            write_file(work() / c.archive, archive);
            if (c.old_file != nullptr) {
                write_file(work() / c.old_file, old_data);
            }
            std::vector<std::string> arguments;
            for (const std::string& argument : c.arguments) {
                arguments.push_back(path_for_program(argument));
            }
            const ProgramRun result =
                run(arguments, {std::string("ZEMA_DOCUMENTED_FILE_ID=") + answer.chosen});
            if (c.old_file != nullptr) {
                EXPECT_EQ(result.out, output_lines({"extract : X.M86", "done."}));
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(read_file(work() / c.old_file), new_data);
                EXPECT_EQ(read_file(work() / c.archive), archive);
                continue;
            }
            const fs::path folder = c.arguments.front() == "-C" ? c.arguments[1] : "";
            EXPECT_EQ(result.out, output_lines({"extract : X.M86"}));
            EXPECT_EQ(result.exit_status, 2);
            EXPECT_TRUE(result.err.ends_with(
                output_lines({"zema-extract: " + path_for_program(folder / name) +
                              ": cannot replace: refused (archive): the name is the archive's"})))
                << result.err;
            EXPECT_EQ(read_file(work() / c.archive), archive);
            // No temporary file is left beside the archive.
            const fs::path archive_folder = fs::path(c.archive).parent_path();
            std::vector<std::string> left = {fs::path(c.archive).filename().string()};
            if (archive_folder.empty()) {
                left.insert(left.end(), {"game", "out"});
                std::sort(left.begin(), left.end());
            }
            EXPECT_EQ(names_in(work() / archive_folder), left);
        }
    }
}

// Windows takes a device's name for that device in any folder, with any
// extension and in any letter case: such an archive or -C folder is refused
// before any open, the reason naming the device, with the status of an
// archive that cannot be opened or of a missing folder. Nothing is written.
TEST_F(Extraction, ADeviceNameIsRefusedAsTheArchiveAndAsTheFolder)
{
    if (!program_under_test().windows) {
        GTEST_SKIP() << "only Windows takes these names for devices";
    }
    struct Case {
        const char* path = "";
        const char* device = ""; // as the reason names it
    };
    const Case cases[] = {
        {"NUL", "NUL"},     {"nul.txt", "NUL"},      {"Con", "CON"},
        {"aux.M86", "AUX"}, {"prn", "PRN"},          {"game/com1.M86", "COM1"},
        {"COM9", "COM9"},   {"lpt1.tar.gz", "LPT1"}, {"LPT9", "LPT9"},
    };
    write_archive(build_archive(sequential_layout({{name, filled(100, 1)}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = path_for_program(c.path);
        const std::string reason = std::string(c.device) + " is a device, not a file";
        const ProgramRun as_archive = run({path});
        EXPECT_EQ(as_archive.out, output_lines({archive_missing}));
        EXPECT_EQ(as_archive.exit_status, 1);
        EXPECT_TRUE(as_archive.err.ends_with(
            output_lines({"zema-extract: " + path + ": cannot open: " + reason})))
            << as_archive.err;
        const ProgramRun as_folder = run({"-C", path, "ZEMA_F"});
        EXPECT_EQ(as_folder.out, output_lines({no_output_folder}));
        EXPECT_EQ(as_folder.exit_status, 2);
        EXPECT_TRUE(as_folder.err.ends_with(
            output_lines({"zema-extract: " + path + ": cannot open: " + reason})))
            << as_folder.err;
        EXPECT_EQ(names_in(work()), std::vector<std::string>{"ZEMA_F"});
    }
}

} // namespace
} // namespace zema::test
