// zema-extract --list, end to end: one line per directory entry, in
// directory order, then a summary; no file is written. An entry's line:
// what, left-aligned in 20 columns; a space; the size, right-aligned in 5;
// a space; the position, right-aligned in 10; two spaces; the name as shown.

#include "extraction_fixture.h"
#include "outcome.h"

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// Runs the listing on archives whose every position can be worked out by hand, and compares the
// whole output and the exit status. An entry's position is 4 bytes of header, plus 20 for each
// record, plus its offset in the data, so adding a record to a layout moves all the positions
// expected for it. The tests also check files(), except where there is no archive, since a listing
// that wrote anything would show there.
TEST_F(Extraction, ListingShowsTheBundledSample)
{
    write_archive(read_file(ZEMA_SAMPLE_ARCHIVE));
    for (const char* option : {"--list", "-l"}) {
        SCOPED_TRACE(option);
        const ProgramRun result = run({option});
        // Five records: the data starts at 4 + 5 * 20 = 104, each entry's
        // right after the one before.
        EXPECT_EQ(result.out,
                  output_lines({"extract                 29        104  TITLE.M86",
                                "skip                    47        133  README.TXT",
                                "extract                 30        180  BATTLE.M26",
                                "extract                 30        210  ENDING.M86",
                                "skip                    44        240  title.m86",
                                "5 entries: 3 to extract, 2 not selected, 0 refused, 0 damaged"}));
        EXPECT_EQ(result.exit_status, status_of(Outcome::done));
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Extraction, ListingShowsRefusedAndDamagedEntries)
{
    // Only the expectation for NUL.M86 depends on the platform: a device name is refused by the
    // Windows program and is an ordinary file name to the Linux one.
    const bool windows = program_under_test().windows;
    // With the three records added below, the data starts at 4 + 4 * 20 = 84 and the archive ends
    // at 88. FAR.M26 at offset 5 therefore starts at 89.
    ArchiveLayout damaged = sequential_layout({{"GOOD.M86", filled(4, 1)}});
    damaged.records.push_back({"FAR.M26", 5, 1});           // one byte past the end
    // The sum wraps to position 0, where 4 bytes would fit in the archive. Comparing the end with
    // the archive's size is thus not enough to find this damage; the data must also start after
    // the directory.
    damaged.records.push_back({"WRAP.M86", 0xFFFFFFAC, 4}); // 4 + 4 * 20 + offset = 2^32
    // This one wraps as well, to 83, and the listing still calls it a skip because selection is
    // decided before bounds.
    damaged.records.push_back({"FAR.TXT", 0xFFFFFFFF, 9});  // not selected: no damage
    // The whole archive has 4 + 20 + 3 = 27 bytes. Its first 10 hold the header and 6 bytes of the
    // only record, so the directory cannot be read and the message stands in place of a listing.
    const Bytes whole = build_archive(sequential_layout({{"A.M86", filled(3, 1)}}));

    struct Case {
        const char* what = "";
        Bytes archive = {};
        std::vector<std::string> lines = {};
        Outcome outcome = Outcome::done;
    };
    // Refused names leave the exit status at done, while a single damaged entry changes it, though
    // the listing still runs to its summary. In the refused case the data starts at 4 + 5 * 20 =
    // 104, and the sizes 1 to 5 put the later entries at 105, 107, 110 and 114.
    const Case cases[] = {
        {.what = "no entries",
         .archive = build_archive({}),
         .lines = {"0 entries: 0 to extract, 0 not selected, 0 refused, 0 damaged"},
         .outcome = Outcome::done},
        {.what = "refused names",
         .archive = build_archive(sequential_layout({{"../S.M86", filled(1, 1)},
                                                     {"X\x1B.M86", filled(2, 2)},
                                                     {"\x80.M26", filled(3, 3)},
                                                     {"NUL.M86", filled(4, 4)},
                                                     {"NOTE.TXT", filled(5, 5)}})),
         .lines = {"refused:path             1        104  ../S.M86",
                   "refused:control          2        105  X?.M86",
                   "refused:undecodable      3        107  ?.M26",
                   windows ? "refused:device           4        110  NUL.M86"
                           : "extract                  4        110  NUL.M86",
                   "skip                     5        114  NOTE.TXT",
                   windows ? "5 entries: 0 to extract, 1 not selected, 4 refused, 0 damaged"
                           : "5 entries: 1 to extract, 1 not selected, 3 refused, 0 damaged"},
         .outcome = Outcome::done},
        // Every entry is listed, the ones after damage too.
        {.what = "data outside the archive",
         .archive = build_archive(damaged),
         .lines = {"extract                  4         84  GOOD.M86",
                   "damaged                  1         89  FAR.M26",
                   "damaged                  4          0  WRAP.M86",
                   "skip                     9         83  FAR.TXT",
                   "4 entries: 1 to extract, 1 not selected, 0 refused, 2 damaged"},
         .outcome = Outcome::archive_damaged},
        {.what = "cut in the directory",
         .archive = Bytes(whole.begin(), whole.begin() + 10),
         .lines = {archive_damaged},
         .outcome = Outcome::archive_damaged},
    };
    // The cases can share one work folder because no pass may leave a file in it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_archive(c.archive);
        const ProgramRun result = run({"--list"});
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, status_of(c.outcome));
        EXPECT_TRUE(files().empty());
    }
}

TEST_F(Extraction, ListingWithoutAnArchive)
{
    const ProgramRun result = run({"--list"});
    // The message is expected on standard output, where the listing would have been.
    EXPECT_EQ(result.out, output_lines({archive_missing}));
    EXPECT_EQ(result.exit_status, status_of(Outcome::archive_missing));
}

// The listing writes nothing, so a file of an entry's name stays as it is.
TEST_F(Extraction, ListingLeavesFilesAsTheyAre)
{
    // The text differs from the entry's three bytes in length and content, so overwriting it would
    // show in the last check.
    write_file(work() / "A.M86", bytes_of("the user's"));
    write_archive(build_archive(sequential_layout({{"A.M86", filled(3, 1)}})));
    const ProgramRun result = run({"-l"});
    // The position is 4 + 20 = 24. The summary says "entry" for exactly one; none at all counts as
    // "0 entries".
    EXPECT_EQ(result.out,
              output_lines({"extract                  3         24  A.M86",
                            "1 entry: 1 to extract, 0 not selected, 0 refused, 0 damaged"}));
    EXPECT_EQ(result.exit_status, status_of(Outcome::done));
    EXPECT_EQ(files(), (Files{{"A.M86", bytes_of("the user's")}}));
}

} // namespace
} // namespace zema::test
