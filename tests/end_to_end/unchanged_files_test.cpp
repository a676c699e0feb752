// Extracting again over files that hold their entries' bytes already: such
// a file is left as it is, while every rule that refuses a replacement
// still stands and any other file is replaced as a whole.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

struct Status {
    ino_t inode;
    timespec modified;
    timespec changed;

    friend bool operator==(const Status& a, const Status& b)
    {
        return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
               a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
               a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

Status status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_ino, status.st_mtim, status.st_ctim};
}

// The second run over the first one's files: same names, same bytes. Each
// file keeps its inode, its times and a user attribute, standard output is
// as for any run, and no temporary file, rename or second flush is made.
TEST_F(Extraction, AFileThatHoldsItsEntrysBytesIsLeftAsItIs)
{
    const Bytes small = filled(2048, 1), large = filled(65535, 2), empty = {};
    write_archive(build_archive(
        sequential_layout({{"SMALL.M86", small}, {"LARGE.M26", large}, {"EMPTY.M86", empty}})));
    const std::vector<std::string> lines = {"extract : SMALL.M86", "extract : LARGE.M26",
                                            "extract : EMPTY.M86", "done."};
    ASSERT_EQ(run().out, output_lines(lines));
    const bool attributes = !program_under_test().windows &&
                            setxattr((work() / "LARGE.M26").c_str(), "user.kept", "yes", 3, 0) == 0;
    std::vector<Status> before;
    for (const char* name : {"SMALL.M86", "LARGE.M26", "EMPTY.M86"}) {
        before.push_back(status_of(work() / name));
    }
    const ProgramRun result = run();
    EXPECT_EQ(result.out, output_lines(lines));
    EXPECT_EQ(result.exit_status, 0);
    std::size_t at = 0;
    for (const char* name : {"SMALL.M86", "LARGE.M26", "EMPTY.M86"}) {
        EXPECT_EQ(status_of(work() / name), before[at++]) << name;
    }
    EXPECT_EQ(files(), (Files{{"SMALL.M86", small}, {"LARGE.M26", large}, {"EMPTY.M86", empty}}));
    if (attributes) {
        char value[4];
        EXPECT_EQ(getxattr((work() / "LARGE.M26").c_str(), "user.kept", value, sizeof value), 3);
    }
    const ProgramRun listed = run({"--list"});
    EXPECT_NE(listed.out.find("3 entries: 0 to extract, 0 to replace, 3 unchanged, 0 superseded, "
                              "0 bytes to write;"),
              std::string::npos)
        << listed.out;
}

// What the run calls for a second run over unchanged files: no temporary
// file, no rename, one flush of the file system and none of the folder.
TEST_F(Extraction, ExtractingAgainOverUnchangedFilesMakesOneFlush)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    std::vector<std::pair<std::string, Bytes>> entries;
    for (int index = 0; index < 300; ++index) {
        entries.push_back(
            {"F" + std::to_string(index) + ".M86", filled(100, static_cast<std::uint8_t>(index))});
    }
    write_archive(build_archive(sequential_layout(entries)));
    ASSERT_EQ(run().exit_status, 0);
    ScratchDir scratch;
    const fs::path trace = scratch.path() / "trace";
    const ProgramRun result = run({}, {"ASAN_OPTIONS=detect_leaks=0"},
                                  {"strace", "-o", trace.string(), "-e",
                                   "trace=rename,renameat,renameat2,syncfs,fsync,"
                                   "fdatasync,sync_file_range"});
    EXPECT_EQ(result.exit_status, 0);
    const Bytes traced = read_file(trace);
    const std::string calls(traced.begin(), traced.end());
    const auto count = [&](const std::string& call) {
        std::size_t found = 0;
        for (std::size_t at = calls.find(call + "("); at != std::string::npos;
             at = calls.find(call + "(", at + 1)) {
            found += at == 0 || calls[at - 1] == '\n' || calls[at - 1] == ' ';
        }
        return found;
    };
    EXPECT_EQ(count("rename") + count("renameat") + count("renameat2"), 0u) << calls;
    EXPECT_EQ(count("syncfs"), 1u) << calls;
    EXPECT_EQ(count("fsync") + count("fdatasync") + count("sync_file_range"), 0u) << calls;
    EXPECT_EQ(names_in(work()).size(), entries.size() + 1) << "no temporary file";
}

// A file of the entry's size whose bytes differ anywhere, the last byte of
// 64 KiB included, or of another size, is replaced as before.
TEST_F(Extraction, AFileOfOtherBytesIsReplaced)
{
    const Bytes data = filled(65535, 3);
    write_archive(build_archive(sequential_layout({{"X.M86", data}})));
    Bytes last_byte = data;
    last_byte.back() ^= 1;
    Bytes first_byte = data;
    first_byte.front() ^= 0x80;
    Bytes longer = data;
    longer.push_back(0);
    struct Case {
        const char* what;
        Bytes old;
    };
    const Case cases[] = {
        {"the last byte differs", last_byte},
        {"the first byte differs", first_byte},
        {"one byte longer", longer},
        {"one byte shorter", Bytes(data.begin(), data.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / "X.M86", c.old);
        const ino_t old_inode = status_of(work() / "X.M86").inode;
        const ProgramRun listed = run({"--list"});
        EXPECT_EQ(listed.out.substr(listed.out.find('\n') + 1, 8), "replace ") << listed.out;
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines({"extract : X.M86", "done."}));
        EXPECT_EQ(read_file(work() / "X.M86"), data);
        if (!program_under_test().windows) {
            EXPECT_NE(status_of(work() / "X.M86").inode, old_inode) << "a new file took the name";
        }
    }
}

// The bytes never unlock a rule: a file this process may not write, an
// append-only one, and -k stay as they were, refused or kept as any other.
TEST_F(Extraction, AFileOfTheSameBytesIsRefusedAsAnyOther)
{
    const Bytes data = filled(300, 4);
    write_archive(build_archive(sequential_layout({{"X.M86", data}})));
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool read_only;
        bool append_only;
        const char* listed; // the listing's word
        int status;
    };
    const Case cases[] = {
        {"a file this process may not write", {}, true, false, "refused:read-only", 2},
        {"an append-only file", {}, false, true, "refused:append-only", 2},
        {"a file that -k keeps", {"-k"}, false, false, "keep", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_file(work() / "X.M86", data);
        if (c.read_only) {
            fs::permissions(work() / "X.M86",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        if (c.append_only &&
            (program_under_test().windows || !set_append_only(work() / "X.M86", true).empty())) {
            continue; // no such flag here
        }
        std::vector<std::string> listing = c.arguments;
        listing.insert(listing.begin(), "--list");
        const ProgramRun listed = c.read_only ? run_as_other_user(listing) : run(listing);
        EXPECT_EQ(listed.out.substr(listed.out.find('\n') + 1, std::string(c.listed).size() + 1),
                  std::string(c.listed) + " ")
            << listed.out;
        const ProgramRun result = c.read_only ? run_as_other_user(c.arguments) : run(c.arguments);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(read_file(work() / "X.M86"), data);
        if (c.append_only) {
            set_append_only(work() / "X.M86", false);
        }
    }
}

} // namespace
} // namespace zema::test
