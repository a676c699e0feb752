// The run's reading of the archive, end to end: each entry's data read at its
// position in any order, an archive that is not a regular file, and reads
// that fail.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// 40 selected entries of 1000 bytes, each but the last followed by 1000
// bytes of an unselected one; after the 20th selected entry, 300 KiB that no
// entry uses. Then an entry that reads the first entry's data again and one
// that overlaps the last two entries. The run reads each selected entry's
// data with one positional read of exactly its size, so every entry's bytes
// come from its own position, whatever lies before it or between.
// slot(i) gives where selected entry i's data lies, in units of 2000 bytes.
ArchiveLayout layout_with(std::uint32_t (*slot)(std::uint32_t))
{
    constexpr std::uint32_t gap = 300 * 1024;
    auto start = [&](std::uint32_t i) { return slot(i) * 2000 + (slot(i) >= 20 ? gap : 0); };
    ArchiveLayout layout;
    layout.rotate_count = 6;
    layout.data = filled(40 * 2000 + gap, 7);
    for (std::uint32_t i = 0; i < 40; ++i) {
        layout.records.push_back({"S" + std::to_string(i) + ".M86", start(i), 1000});
        layout.records.push_back({"U" + std::to_string(i) + ".TXT", start(i) + 1000, 1000});
    }
    layout.records.push_back({"AGAIN.M26", start(0), 1000});
    layout.records.push_back({"ACROSS.M86", start(38) + 500, 3000});
    return layout;
}

// Three entries of a small archive under another key: the last part of the
// data first, then the first part, then one that overlaps it.
ArchiveLayout few_out_of_order()
{
    ArchiveLayout layout;
    layout.rotate_count = 5;
    layout.xor_start = 0xFE;
    layout.data = filled(100, 0);
    layout.records = {{"LATE.M86", 90, 10}, {"EARLY.M26", 0, 20}, {"OVERLAP.M86", 10, 20}};
    return layout;
}

TEST_F(Extraction, DataInFileOrderOrOutOfItGivesTheBytesAtEachPosition)
{
    struct Case {
        const char* what = "";
        ArchiveLayout layout = {};
    };
    const Case cases[] = {
        {.what = "in file order", .layout = layout_with([](std::uint32_t i) { return i; })},
        {.what = "in reverse order", .layout = layout_with([](std::uint32_t i) { return 39 - i; })},
        {.what = "alternating across the unused bytes",
         .layout = layout_with([](std::uint32_t i) { return i % 2 == 0 ? i / 2 : 20 + i / 2; })},
        {.what = "in steps of 17 slots",
         .layout = layout_with([](std::uint32_t i) { return (i * 17 + 5) % 40; })},
        {.what = "three entries out of order, two overlapping", .layout = few_out_of_order()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        const ArchiveLayout& layout = c.layout;
        write_archive(build_archive(layout));
        std::vector<std::string> lines;
        Files expected;
        for (const TestRecord& record : layout.records) {
            if (record.name.find(".M") != std::string::npos) {
                lines.push_back("extract : " + record.name);
                const auto from = layout.data.begin() + record.data_offset;
                expected[record.name] = Bytes(from, from + record.data_size);
            }
        }
        lines.push_back("done.");
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        EXPECT_EQ(files(), expected);
    }
}

// Neither a writer that never comes nor an endless device may hold the run:
// each ends it at once, as a missing archive does. A run that waited would be
// stopped by the time limit, with another status.
TEST_F(Extraction, AnArchiveThatIsNotARegularFileIsNotRead)
{
    const fs::path archive = work() / "ZEMA_F";
    const fs::path fifo = work() / "fifo";
    struct Case {
        const char* what = "";
        void (*make)(const fs::path& archive, const fs::path& fifo) = nullptr;
    };
    const Case cases[] = {
        {.what = "a FIFO",
         .make = [](const fs::path& at,
                    const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
        {.what = "a link to a FIFO",
         .make =
             [](const fs::path& at, const fs::path& target) {
                 ASSERT_EQ(mkfifo(target.c_str(), 0644), 0);
                 fs::create_symlink(target, at);
             }},
        {.what = "a socket", .make = [](const fs::path& at, const fs::path&) { make_socket(at); }},
        {.what = "a link to /dev/zero",
         .make = [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work(Keep::nothing);
        c.make(archive, fifo);
        const ProgramRun result = run({}, {}, {"timeout", "10"});
        EXPECT_EQ(result.out, output_lines({archive_missing}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::archive_missing));
        EXPECT_TRUE(files().empty());
    }
}

// An error from the system while reading the archive (here EIO, made by
// strace on the Nth read of ZEMA_F: the header, the directory and each
// selected entry's data are one read each, in that order) is not damage:
// the run ends with status 1 and says the archive could not be read. A
// short read stays damage.
TEST_F(Extraction, AReadErrorIsNotDamage)
{
    if (const std::string missing = cannot_trace_the_program(); !missing.empty()) {
        GTEST_SKIP() << missing;
    }
    write_archive(
        build_archive(sequential_layout({{"A.M86", filled(5, 1)}, {"B.M26", filled(6, 2)}})));
    struct Case {
        const char* what = "";
        int read = 0; // which read of ZEMA_F fails
        std::vector<std::string> lines = {};
        Files files = {};
    };
    const Case cases[] = {
        {.what = "the header", .read = 1, .lines = {archive_unreadable}},
        {.what = "the directory", .read = 2, .lines = {archive_unreadable}},
        {.what = "the first entry's data",
         .read = 3,
         .lines = {"extract : A.M86", archive_unreadable}},
        {.what = "a later entry's data",
         .read = 4,
         .lines = {"extract : A.M86", "extract : B.M26", archive_unreadable},
         .files = {{"A.M86", filled(5, 1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        // LeakSanitizer cannot run under ptrace.
        const ProgramRun result =
            run({}, {"ASAN_OPTIONS=detect_leaks=0"},
                {"strace", "-f", "-o", "/dev/null", "-P", (work() / "ZEMA_F").string(), "-e",
                 "trace=read,pread64", "-e",
                 "inject=read,pread64:error=EIO:when=" + std::to_string(c.read)});
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::archive_unreadable));
        EXPECT_EQ(files(), c.files);
    }
}

} // namespace
} // namespace zema::test
