#pragma once

// The end-to-end fixture: each test runs the program under test in a fresh
// work folder inside a fresh root folder. The root also holds a sentinel
// file, and the fixture checks at the end that it is untouched and that
// nothing else appeared beside the work folder.

#include "archive_builder.h"
#include "outcome.h"
#include "program_runner.h"
#include "program_under_test.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace zema::test {

// The program's messages, without their line end, in the text encoding of
// the program under test: UTF-8 from the Linux program, Shift_JIS from the
// Windows one. Set by expect_messages_of before the tests run.
extern std::string archive_missing;
extern std::string out_of_memory;
extern std::string archive_unreadable;
extern std::string archive_damaged;
extern std::string write_failed;
extern std::string names_not_converted;
extern std::string no_output_folder;
extern std::string press_enter;

void expect_messages_of(const ProgramUnderTest& program);

// The exit status that the manual page gives each way a run ends, written
// out by hand, so that a wrong number in the program's own table fails.
int documented_status(Outcome outcome);

using Files = std::map<std::string, Bytes>;

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A socket bound at the path, with nothing listening.
void make_socket(const std::filesystem::path& path);

// Sets or clears Linux's append-only flag (chattr +a) of a file or a folder:
// empty, or the system's reason when it cannot (tmpfs has no such flag; it
// needs CAP_LINUX_IMMUTABLE).
std::string set_append_only(const std::filesystem::path& path, bool on);

// size bytes of a pattern that differs with the seed.
Bytes filled(std::size_t size, std::uint8_t seed);

// The regular files in a folder and their bytes, the archive left out.
Files files_in(const std::filesystem::path& folder);

// Every name in the folder, sorted: a temporary file left behind shows here.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A path as the program under test takes it: the Windows program under
// wine gets a Windows path, on the drive that wine maps to the root.
std::string path_for_program(const std::filesystem::path& path);

// Why strace cannot follow the program's own calls here: under wine it
// sees wine's, and elsewhere it may be missing or not allowed to trace;
// empty when it can.
std::string cannot_trace_the_program();

// Standard error is empty after a run that succeeded, and after one that
// failed it holds nothing or one line, "zema-extract: PATH: cannot STEP:
// REASON". Wine adds words of its own there, so under wine this checks
// nothing.
void expect_at_most_a_reason(const ProgramRun& result);

// The line on standard error that says why a run stopped: "zema-extract:
// PATH: cannot STEP: WORDS". The path is written with "/" and given to the
// program as path_for_program makes it. The words are the POSIX build's;
// the Windows build's come from the system, in its language, and are
// checked only to be there.
struct ReasonLine {
    std::string path;
    std::string step;
    std::string posix_words;
};
void expect_reason(const ProgramRun& result, const ReasonLine& reason);

class Extraction : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& work() const { return work_; }

    void write_archive(const Bytes& bytes) { write_file(work_ / "ZEMA_F", bytes); }

    // What clear_work leaves in the work folder.
    enum class Keep { archive, nothing };

    // Removes whatever the work folder holds, files, folders, links and the
    // rest, but for ZEMA_F unless told to take that too.
    void clear_work(Keep keep = Keep::archive);

    // Runs the program in the work folder; wrapper, if any, goes before the
    // program's command (an unshare, say). Standard error stays empty, but
    // for one reason line when the run fails (expect_at_most_a_reason).
    ProgramRun run(const std::vector<std::string>& arguments = {},
                   const std::vector<std::string>& extra_env = {},
                   const std::vector<std::string>& wrapper = {});

    // As run, for a command line whose error goes to standard error.
    ProgramRun run_allowing_errors(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& extra_env = {},
                                   const std::vector<std::string>& wrapper = {});

    // As run, but as a user other than root, who may not write a read-only
    // file or a folder closed to it. Run as root, the program runs as
    // nobody, from a copy in a folder of its own, as the build's folder may
    // be closed to other users. Under wine the file's read-only mark
    // decides, for root too, so the program runs as it is.
    // The other user may write in the work folder, or only read it.
    enum class OtherUser { writes_in_work, reads_work };
    ProgramRun run_as_other_user(const std::vector<std::string>& arguments = {},
                                 OtherUser may = OtherUser::writes_in_work);

    Files files() const { return files_in(work_); }

  private:
    ScratchDir root_;
    ScratchDir program_copy_;
    std::filesystem::path work_ = root_.path() / "work";
    std::filesystem::path sentinel_ = root_.path() / "S.M86";
};

// The runs whose heap a library of the tests replaces through LD_PRELOAD:
// skipped under wine, which has no LD_PRELOAD, and for the sanitizers'
// build, whose heap cannot be replaced.
class ReplacedHeap : public Extraction {
  protected:
    void SetUp() override;
};

} // namespace zema::test
