// The program under faults it cannot prevent: a full disk, a heap that runs
// out, an archive cut at any length.

#include "extraction_fixture.h"
#include "host_facilities.h"
#include "outcome.h"

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// A disk that holds the first entry and not the second: the work folder
// becomes a 64 KiB tmpfs inside a private mount namespace, for the run only.
// The archive stays outside it, behind a link; what the run leaves on the
// tmpfs is copied out before the namespace goes.
TEST_F(Extraction, FullDiskRemovesTheIncompleteFile)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "wine's server lives outside the test's mount namespace";
    }
    const MountNamespace name_space = mount_namespace();
    if (!name_space.missing.empty()) {
        GTEST_SKIP() << name_space.missing;
    }
    std::vector<std::string> wrapper = name_space.wrapper;
    ScratchDir outside;
    const Bytes fits = filled(16 * 1024, 1);
    write_file(outside.path() / "ZEMA_F",
               build_archive(sequential_layout(
                   {{"FITS.M86", fits}, {"FULL.M26", filled(60000, 2)}, {"NEXT.M86", {}}})));
    fs::create_directory(outside.path() / "left");
    const std::string script = R"(
        work=$PWD
        mount -t tmpfs -o size=64k zema-full "$work" || exit 100
        cd "$work" && ln -s "$1/ZEMA_F" ZEMA_F || exit 100
        shift
        "$@"
        status=$?
        cp -p ./*.M* "$OUTSIDE/left/" 2>/dev/null
        exit $status
    )";
    wrapper.insert(wrapper.end(), {"sh", "-c", script, "sh", outside.path().string()});

    const ProgramRun result = run({}, {"OUTSIDE=" + outside.path().string()}, wrapper);
    ASSERT_NE(result.exit_status, 100) << "could not mount the small disk";
    EXPECT_EQ(result.out, output_lines({"extract : FITS.M86", "extract : FULL.M26", write_failed}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::write_failed));
    EXPECT_EQ(files_in(outside.path() / "left"), (Files{{"FITS.M86", fits}}));
    EXPECT_TRUE(files().empty()) << "the tmpfs, not the work folder, took the files";
}

class FailingHeap : public ReplacedHeap {
  protected:
    ProgramRun run_with_heap(const std::string& setting)
    {
        return run({}, {"LD_PRELOAD=" ZEMA_FAIL_MALLOC_LIBRARY, setting});
    }
};

TEST_F(FailingHeap, Runs)
{
    struct Case {
        const char* what = "";
        Bytes archive = {};
        const char* heap = ""; // the failing heap's setting
        std::vector<std::string> lines = {};
        Outcome outcome = Outcome::done;
        Files files = {};
    };
    const Case cases[] = {
        // Five records: a directory of 100 bytes.
        {.what = "no memory for the directory",
         .archive = build_archive(sequential_layout({{"A.M86", filled(7, 1)},
                                                     {"B.M86", filled(7, 2)},
                                                     {"C.M86", filled(7, 3)},
                                                     {"D.M86", filled(7, 4)},
                                                     {"E.M86", filled(7, 5)}})),
         .heap = "ZEMA_FAIL_MALLOC_SIZE=100",
         .lines = {out_of_memory},
         .outcome = Outcome::no_memory_for_directory},
        {.what = "no memory for an entry ends the run without a message",
         .archive = build_archive(sequential_layout(
             {{"A.M86", filled(7, 1)}, {"B.M26", filled(3333, 2)}, {"C.M86", filled(5, 3)}})),
         .heap = "ZEMA_FAIL_MALLOC_SIZE=3333",
         .lines = {"extract : A.M86", "extract : B.M26"},
         .outcome = Outcome::no_memory_for_entry,
         .files = {{"A.M86", filled(7, 1)}}},
        {.what = "an empty directory needs no memory",
         .archive = build_archive({}),
         .heap = "ZEMA_MALLOC_ZERO_NULL=1",
         .lines = {"done."},
         .outcome = Outcome::done},
        {.what = "an empty entry needs no memory",
         .archive =
             build_archive(sequential_layout({{"EMPTY.M86", {}}, {"FULL.M26", filled(4, 1)}})),
         .heap = "ZEMA_MALLOC_ZERO_NULL=1",
         .lines = {"extract : EMPTY.M86", "extract : FULL.M26", "done."},
         .outcome = Outcome::done,
         .files = {{"EMPTY.M86", {}}, {"FULL.M26", filled(4, 1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_archive(c.archive);
        const ProgramRun result = run_with_heap(c.heap);
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        EXPECT_EQ(files(), c.files);
    }
}

// Every prefix of a valid archive. The expectations follow from the layout:
// a cut before the end of the directory is damage before any entry; a cut in
// a selected entry's data is damage at that entry, after the entries before
// it were written; only cuts after the last selected byte succeed.
TEST_F(Extraction, EveryTruncationIsReportedAsDamage)
{
    const std::vector<std::pair<std::string, Bytes>> entries = {{"A.M86", filled(9, 1)},
                                                                {"B.TXT", filled(5, 2)},
                                                                {"C.M26", filled(12, 3)},
                                                                {"D.M86", {}},
                                                                {"E.TXT", filled(6, 4)}};
    const Bytes whole = build_archive(sequential_layout(entries));
    const std::size_t directory_end = 4 + 20 * entries.size();

    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        write_archive(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        clear_work();

        std::vector<std::string> lines;
        Files written;
        bool damaged = size < directory_end;
        std::size_t data_end = directory_end;
        for (const auto& [name, data] : entries) {
            data_end += data.size();
            if (damaged || name.find(".TXT") != std::string::npos) {
                continue;
            }
            lines.push_back("extract : " + name);
            if (data_end > size) {
                damaged = true;
                continue;
            }
            written[name] = data;
        }
        lines.push_back(damaged ? archive_damaged : "done.");

        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.exit_status,
                  documented_status(damaged ? Outcome::archive_damaged : Outcome::done));
        EXPECT_EQ(files(), written);
    }
}

} // namespace
} // namespace zema::test
