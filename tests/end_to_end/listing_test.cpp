// zema-extract --list, end to end: a header, one line per directory entry,
// in directory order, then a summary; no file is written. An entry's line:
// what, left-aligned in 20 columns; a space; the size, right-aligned in 5;
// a space; the position, right-aligned in 10; two spaces; the name as shown.

#include "extraction_fixture.h"
#include "outcome.h"

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// Both option spellings must give the same listing of a mixed archive. Sizes chain the positions:
// 104 + 29 = 133, + 47 = 180, + 30 = 210, + 30 = 240. Only the three extracted entries count
// towards the bytes to write, 29 + 30 + 30 = 89. TITLE.M86 is extracted while title.m86 is
// skipped, so the case of a name matters to the selection, and the skipped one does not supersede
// the other.
TEST_F(Extraction, ListingShowsTheBundledSample)
{
    write_archive(read_file(ZEMA_SAMPLE_ARCHIVE));
    for (const char* option : {"--list", "-l"}) {
        SCOPED_TRACE(option);
        const ProgramRun result = run({option});
        // Five records: the data starts at 4 + 5 * 20 = 104, each entry's
        // right after the one before.
        EXPECT_EQ(result.out,
                  output_lines({"what                  size   position  name",
                                "extract                 29        104  TITLE.M86",
                                "skip                    47        133  README.TXT",
                                "extract                 30        180  BATTLE.M26",
                                "extract                 30        210  ENDING.M86",
                                "skip                    44        240  title.m86",
                                "5 entries: 3 to extract, 0 to replace, 0 unchanged, 0 superseded, "
                                "89 bytes to write; 0 kept, 2 not selected, 0 refused, "
                                "0 damaged, 0 not reached"}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
        // files() leaves the archive itself out of its result, so an empty map means that the
        // listing added nothing beside it.
        EXPECT_TRUE(files().empty());
    }
}

// Shared by the expectations of the tests below. The first test spells the line out instead, so a
// wrong edit here does not also change what that test expects.
constexpr const char* header = "what                  size   position  name";

// The run stops at the first entry it cannot write; the listing says why
// there, and "not reached" after it.
TEST_F(Extraction, ListingShowsWhyAndWhereTheRunWouldStop)
{
    const bool windows = program_under_test().windows;
    // Four records in the end, so the data starts at 4 + 4 * 20 = 84 and GOOD.M86 fills 84 to 87.
    // The three records added below bring no data of their own, only offsets and sizes, so the
    // archive ends at 88.
    ArchiveLayout damaged = sequential_layout({{"GOOD.M86", filled(4, 1)}});
    damaged.records.push_back(
        {.name = "FAR.M26", .data_offset = 5, .data_size = 1}); // past the end
    // The listing shows positions modulo 2^32: 84 + 0xFFFFFFAC is exactly 2^32 and appears as 0. A
    // sum that wraps like this would look like a place inside the file.
    damaged.records.push_back({.name = "WRAP.M86",
                               .data_offset = 0xFFFFFFAC,
                               .data_size = 4}); // 4 + 4 * 20 + offset = 2^32
    // 84 + 0xFFFFFFFF wraps to 83, the position expected below. The name is of a kind that is
    // otherwise skipped, but it comes after the damaged FAR.M26, so it is counted as not reached
    // and not as not selected.
    damaged.records.push_back({.name = "FAR.TXT", .data_offset = 0xFFFFFFFF, .data_size = 9});
    // 4 + 20 + 3 = 27 bytes when complete. The last case keeps the first 10, which is 6 bytes into
    // the only record; the expected output is then the error line alone, without even the header.
    const Bytes whole = build_archive(sequential_layout({{"A.M86", filled(3, 1)}}));
    // One refused entry, then one the run would not reach: the data starts at
    // 4 + 2 * 20 = 44.
    const auto refused_first = [](const std::string& name) {
        // The name under test takes 3 bytes at 44, which puts NEXT.M86 at 47. NEXT.M86 could be
        // extracted by itself, so its "not reached" line shows that the refusal before it ended
        // the run.
        return build_archive(sequential_layout({{name, filled(3, 1)}, {"NEXT.M86", filled(5, 2)}}));
    };
    // The same for every reason of refusal, since the reason appears only in the entry's own line.
    // The counts add up to the number of entries: 1 refused + 1 not reached = 2.
    const char* refused_summary = "2 entries: 0 to extract, 0 to replace, 0 unchanged, 0 "
                                  "superseded, 0 bytes to write; 0 kept, 0 not "
                                  "selected, 1 refused, 0 damaged, 1 not reached";

    // The defaults let a row name just what sets it apart. Designated initializers must follow the
    // order of these fields, so moving a field means reordering the rows as well.
    struct Case {
        const char* what = "";
        Bytes archive = {};
        std::vector<std::string> lines = {};
        Outcome outcome = Outcome::done;
    };
    // The expected lines show how odd names are printed: a control character or a byte that does
    // not decode becomes one question mark, while a refused path is shown as it is. NUL.M86 is the
    // one row that depends on the platform: it is refused as a device name on Windows and is an
    // ordinary file elsewhere, where 3 + 5 = 8 bytes are to be written.
    const Case cases[] = {
        {.what = "no entries",
         .archive = build_archive({}),
         .lines =
             {header,
              "0 entries: 0 to extract, 0 to replace, 0 unchanged, 0 superseded, 0 bytes to write; "
              "0 kept, 0 not selected, 0 refused, "
              "0 damaged, 0 not reached"}},
        {.what = "a path",
         .archive = refused_first("../S.M86"),
         .lines = {header, "refused:path             3         44  ../S.M86",
                   "not reached              5         47  NEXT.M86", refused_summary},
         .outcome = Outcome::name_refused},
        {.what = "a control character",
         .archive = refused_first("X\x1B.M86"),
         .lines = {header, "refused:control          3         44  X?.M86",
                   "not reached              5         47  NEXT.M86", refused_summary},
         .outcome = Outcome::name_refused},
        {.what = "a byte that does not decode",
         .archive = refused_first("\x80.M26"),
         .lines = {header, "refused:undecodable      3         44  ?.M26",
                   "not reached              5         47  NEXT.M86", refused_summary},
         .outcome = Outcome::name_refused},
        {.what = "a device name",
         .archive = refused_first("NUL.M86"),
         .lines =
             windows
                 ? std::vector<std::string>{header,
                                            "refused:device           3         44  NUL.M86",
                                            "not reached              5         47  NEXT.M86",
                                            refused_summary}
                 : std::vector<std::string>{header,
                                            "extract                  3         44  NUL.M86",
                                            "extract                  5         47  NEXT.M86",
                                            "2 entries: 2 to extract, 0 to replace, 0 unchanged, 0 "
                                            "superseded, 8 bytes to write; 0 kept, 0 not "
                                            "selected, 0 refused, 0 damaged, 0 not reached"},
         .outcome = windows ? Outcome::name_refused : Outcome::done},
        {.what = "data outside the archive",
         .archive = build_archive(damaged),
         .lines = {header, "extract                  4         84  GOOD.M86",
                   "damaged                  1         89  FAR.M26",
                   "not reached              4          0  WRAP.M86",
                   "not reached              9         83  FAR.TXT",
                   "4 entries: 1 to extract, 0 to replace, 0 unchanged, 0 superseded, 4 bytes to "
                   "write; 0 kept, "
                   "0 not selected, 0 refused, 1 damaged, "
                   "2 not reached"},
         .outcome = Outcome::archive_damaged},
        {.what = "cut in the directory",
         .archive = Bytes(whole.begin(), whole.begin() + 10),
         .lines = {archive_damaged},
         .outcome = Outcome::archive_damaged},
    };
    // The cases share one work folder without clearing it between them. That works because the
    // listing creates nothing, which the last check of each round confirms before the next archive
    // is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_archive(c.archive);
        const ProgramRun result = run({"--list"});
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        EXPECT_TRUE(files().empty());
    }
}

// What already has an entry's name, and the folder itself, as the run would
// find them; the run, made after the listing, ends with the listing's status.
TEST_F(Extraction, ListingPredictsTheRun)
{
    // Three records put the data at 4 + 3 * 20 = 64, so the entries lie at 64, 68 and 71. X.M86
    // stands in the middle so that each case shows both what was settled before it and whether the
    // run goes on after it.
    const Bytes archive = build_archive(sequential_layout(
        {{"GOOD.M86", filled(4, 1)}, {"X.M86", filled(3, 2)}, {"AFTER.M86", filled(5, 3)}}));
    // "old" is 3 bytes long, as is the data of X.M86, and still the expected word is "replace": an
    // equal size alone does not make a file count as unchanged.
    const auto write_old = [](const fs::path& at) { write_file(at, bytes_of("old")); };
    // All three entries are written: 4 + 3 + 5 = 12 bytes.
    const char* replaced = "3 entries: 2 to extract, 1 to replace, 0 unchanged, 0 superseded, 12 "
                           "bytes to write; 0 kept, 0 not "
                           "selected, 0 refused, 0 damaged, 0 not reached";
    // A kept entry does not stop the run, so GOOD.M86 and AFTER.M86 remain: 4 + 5 = 9 bytes.
    const char* kept =
        "3 entries: 2 to extract, 0 to replace, 0 unchanged, 0 superseded, 9 bytes to write; 1 "
        "kept, 0 not selected, 0 refused, 0 damaged, 0 not reached";
    // A refusal stops the run, so just the 4 bytes of GOOD.M86 are left to write and AFTER.M86 is
    // not reached.
    const char* refused =
        "3 entries: 1 to extract, 0 to replace, 0 unchanged, 0 superseded, 4 bytes to "
        "write; 0 kept, 0 not selected, 1 refused, 0 damaged, 1 not reached";
    struct Case {
        const char* what = "";
        std::function<void(const fs::path&)> make = nullptr; // at X.M86
        const char* line = "";                               // X.M86's
        const char* summary = "";
        // Expected of the listing and of the run alike. It also decides whether AFTER.M86 is
        // listed as extracted or as not reached.
        Outcome outcome = Outcome::done;
        bool keep_old_files = false;
        bool as_other_user = false; // root may write what others may not
        bool posix_only = false;
    };
    // The folder appears twice on purpose: without -k it is refused and stops the run, with -k it
    // is kept like a file and the run ends as done. A link is listed as replaced, not followed or
    // refused, although its target lies outside the work folder.
    const Case cases[] = {
        {.what = "a file that may be written",
         .make = write_old,
         .line = "replace                  3         68  X.M86",
         .summary = replaced},
        {.what = "a link",
         .make = [](const fs::path& at) { fs::create_symlink("../S.M86", at); },
         .line = "replace                  3         68  X.M86",
         .summary = replaced,
         .posix_only = true},
        {.what = "a folder",
         .make = [](const fs::path& at) { fs::create_directory(at); },
         .line = "refused:folder           3         68  X.M86",
         .summary = refused,
         .outcome = Outcome::cannot_create},
        {.what = "a read-only file",
         .make =
             [](const fs::path& at) {
                 write_file(at, bytes_of("old"));
                 // fs::permissions replaces the whole mode by default, so this leaves 0444, with
                 // no write bit for anyone.
                 fs::permissions(at, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
             },
         .line = "refused:read-only        3         68  X.M86",
         .summary = refused,
         .outcome = Outcome::cannot_create,
         .as_other_user = true},
        {.what = "a file, kept",
         .make = write_old,
         .line = "keep                     3         68  X.M86",
         .summary = kept,
         .keep_old_files = true},
        {.what = "a folder, kept",
         .make = [](const fs::path& at) { fs::create_directory(at); },
         .line = "keep                     3         68  X.M86",
         .summary = kept,
         .keep_old_files = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.posix_only && program_under_test().windows) {
            continue;
        }
        // The run at the end of each round really extracts. Without a fresh folder, GOOD.M86 and
        // AFTER.M86 would still be there from the round before and would no longer be listed as
        // "extract".
        clear_work();
        write_archive(archive);
        c.make(work() / "X.M86");
        // Taken after the obstacle is made, so that the comparison after the listing covers the
        // obstacle too, and before the real run changes the folder.
        const Files before = files();
        // Only a case that ends as done gets past X.M86; the two -k cases do as well, even where
        // X.M86 is a folder.
        const bool stops = c.outcome != Outcome::done;
        std::vector<std::string> arguments = {"--list"};
        if (c.keep_old_files) {
            arguments.push_back("-k");
        }
        const ProgramRun listed = c.as_other_user ? run_as_other_user(arguments) : run(arguments);
        EXPECT_EQ(listed.out,
                  output_lines({header, "extract                  4         64  GOOD.M86", c.line,
                                stops ? "not reached              5         71  AFTER.M86"
                                      : "extract                  5         71  AFTER.M86",
                                c.summary}));
        EXPECT_EQ(listed.exit_status, documented_status(c.outcome));
        EXPECT_EQ(files(), before);
        // Drops "--list" and leaves "-k" if it was given, so the run works under the same options
        // that the listing foresaw. "--list" therefore has to stay the first argument.
        arguments.erase(arguments.begin());
        const ProgramRun extracted =
            c.as_other_user ? run_as_other_user(arguments) : run(arguments);
        EXPECT_EQ(extracted.exit_status, listed.exit_status);
    }
}

// Under a folder that takes no new file, the first entry to be written stops
// the run.
TEST_F(Extraction, ListingSeesAFolderThatTakesNoFile)
{
    if (program_under_test().windows) {
        GTEST_SKIP() << "wine gives a folder's access list no weight";
    }
    // NOTE.TXT is skipped and needs no file, so it does not run into the closed folder. A.M86, at
    // 44 + 2 = 46, is the first entry that has to be written and is the one refused.
    write_archive(
        build_archive(sequential_layout({{"NOTE.TXT", filled(2, 1)}, {"A.M86", filled(3, 2)}})));
    // Mode 0575: the owner and others may list and enter the folder but not create anything in it.
    fs::permissions(work(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_all |
                                fs::perms::others_read | fs::perms::others_exec);
    const ProgramRun listed = run_as_other_user({"-l"}, OtherUser::reads_work);
    const ProgramRun extracted = run_as_other_user({}, OtherUser::reads_work);
    // The write permission comes back before the checks, so the folder is usable again whatever
    // they find.
    fs::permissions(work(), fs::perms::all);
    EXPECT_EQ(listed.out,
              output_lines({header, "skip                     2         44  NOTE.TXT",
                            "refused:not-writable     3         46  A.M86",
                            "2 entries: 0 to extract, 0 to replace, 0 unchanged, 0 superseded, 0 "
                            "bytes to write; 0 kept, 1 not selected, 1 refused, "
                            "0 damaged, 0 not reached"}));
    EXPECT_EQ(listed.exit_status, documented_status(Outcome::cannot_create));
    EXPECT_EQ(extracted.exit_status, listed.exit_status);
    EXPECT_TRUE(files().empty());
}

// Two entries of one name, or of two spellings of one character (ED 40 and
// FA 5C are both U+7E8A in code page 932), write one file: the later one's.
TEST_F(Extraction, ListingMarksAnEntryThatALaterOneSupersedes)
{
    const bool windows = program_under_test().windows;
    // The data starts at 4 + 5 * 20 = 104.
    write_archive(build_archive(sequential_layout({{"DUP.M86", filled(3, 1)},
                                                   {"OTHER.M86", filled(2, 2)},
                                                   {"DUP.M86", filled(4, 3)},
                                                   {"\xED\x40.M86", filled(5, 4)},
                                                   {"\xFA\x5C.M86", filled(6, 5)}})));
    const std::string kanji = "\xE7\xBA\x8A"; // U+7E8A in UTF-8
    // The name is shown differently by platform: on Windows the listing prints the entry's own
    // code page bytes, so the two spellings stay distinct; elsewhere both come out as the same
    // UTF-8 text.
    const ProgramRun listed = run({"--list"});
    EXPECT_EQ(listed.out,
              output_lines(
                  {header, "superseded               3        104  DUP.M86",
                   "extract                  2        107  OTHER.M86",
                   "replace                  4        109  DUP.M86",
                   "superseded               5        113  " +
                       (windows ? std::string("\xED\x40.M86") : kanji + ".M86"),
                   "replace                  6        118  " +
                       (windows ? std::string("\xFA\x5C.M86") : kanji + ".M86"),
                   "5 entries: 1 to extract, 2 to replace, 0 unchanged, 2 superseded, 20 bytes to "
                   "write; 0 kept, 0 not selected, 0 refused, 0 damaged, 0 not reached"}));
    EXPECT_EQ(listed.exit_status, documented_status(Outcome::done));
    EXPECT_EQ(run().exit_status, documented_status(Outcome::done));
    // Five entries leave three files, each pair with the content of its later entry: 4 bytes for
    // DUP.M86 and 6 for the kanji name. The keys are UTF-8 on both platforms, unlike the listing's
    // output.
    EXPECT_EQ(files(), (Files{{"DUP.M86", filled(4, 3)},
                              {"OTHER.M86", filled(2, 2)},
                              {kanji + ".M86", filled(6, 5)}}));
}

// On Windows a new file of a long name may get an 8.3 short name, which a
// later entry of that name would reach: the listing refuses it by the rule
// for short names, and the run asks the system at the name. Wine's drives
// give no short names, so there the run writes both files, which the
// listing cannot foresee; a drive that gives them refuses the second.
TEST_F(Extraction, ListingSeesTheShortNameOfAnEarlierEntry)
{
    const bool windows = program_under_test().windows;
    // The data starts at 4 + 2 * 20 = 44.
    write_archive(build_archive(
        sequential_layout({{"LONGNAMES.M86", filled(3, 1)}, {"LONGNA~1.M86", filled(4, 2)}})));
    const ProgramRun listed = run({"--list"});
    EXPECT_EQ(listed.out,
              output_lines(
                  {header, "extract                  3         44  LONGNAMES.M86",
                   windows ? "refused:alias            4         47  LONGNA~1.M86"
                           : "extract                  4         47  LONGNA~1.M86",
                   windows ? "2 entries: 1 to extract, 0 to replace, 0 unchanged, 0 superseded, 3 "
                             "bytes to write; 0 kept, 0 not selected, 1 refused, 0 "
                             "damaged, 0 not reached"
                           : "2 entries: 2 to extract, 0 to replace, 0 unchanged, 0 superseded, 7 "
                             "bytes to write; 0 kept, 0 not selected, 0 refused, 0 "
                             "damaged, 0 not reached"}));
    // The one test here in which the listing and the run may end with different statuses: on
    // Windows the listing gives 2 while the run below still gives 0. Do not replace these checks
    // with a comparison of the two.
    EXPECT_EQ(listed.exit_status, windows ? 2 : 0);
    const ProgramRun extracted = run();
    EXPECT_EQ(extracted.exit_status, 0);
    EXPECT_EQ(files(), (Files{{"LONGNAMES.M86", filled(3, 1)}, {"LONGNA~1.M86", filled(4, 2)}}));
}

// The system's rules on who may replace what, in the folders that people
// share: the listing foresees each refusal, and the run stops there, having
// written nothing for the entry and left no temporary file.
TEST_F(Extraction, ListingForeseesWhatTheSystemForbids)
{
    if (geteuid() != 0 || program_under_test().windows) {
        GTEST_SKIP() << "needs root, natively, to make other users' files and drop capabilities";
    }
    // Builds a command prefix that the program and its arguments follow. The capability must leave
    // both sets, because a program started by root regains whatever the inheritable or the
    // bounding set still holds. The last "sh" fills $0, so that "$@" begins with the program, and
    // exec makes the program's exit status that of the whole command. The fixed umask keeps the
    // caller's own from affecting the modes of new files.
    const auto without = [](const std::string& capability, const char* umask = "022") {
        return std::vector<std::string>{"setpriv",
                                        "--inh-caps=-" + capability,
                                        "--bounding-set=-" + capability,
                                        "--",
                                        "sh",
                                        "-c",
                                        std::string("umask ") + umask + "; exec \"$@\"",
                                        "sh"};
    };
    constexpr uid_t daemon_user = 1, nobody = 65534;
    const Bytes first = filled(3, 1), second = filled(4, 2), old = bytes_of("old");
    struct Case {
        const char* what = "";
        std::vector<std::string> wrapper = {};
        std::function<void(const fs::path&)> make = nullptr; // the work folder
        bool twice = false;                                  // two entries named X.M86
        // Already padded to 21 characters, the 20 columns and the space after them, because the
        // size is appended directly: "refused:owner" has 13 and takes 8 spaces.
        const char* refusal = "";                            // of the last entry
        std::string missing = "";                            // why it cannot be made here
    };
    // The inner lambda captures by copy because owner and mode are parameters that are gone when
    // the case calls it. ASSERT_EQ needs a function that returns void, and a failure leaves just
    // this lambda: the round goes on.
    const auto owned_by = [&](uid_t owner, mode_t mode) {
        return [=](const fs::path& work) {
            write_file(work / "X.M86", old);
            ASSERT_EQ(chmod((work / "X.M86").c_str(), mode), 0);
            ASSERT_EQ(chown((work / "X.M86").c_str(), owner, owner), 0);
        };
    };
    // In a sticky folder a file may be removed or renamed by the file's owner, the folder's owner
    // or a process with CAP_FOWNER. The file belongs to one user and the folder to another, so
    // root without that capability is none of these, although both modes let everyone write.
    const auto sticky = [&](const fs::path& work) {
        owned_by(nobody, 0666)(work);
        ASSERT_EQ(chmod(work.c_str(), 01777), 0);
        ASSERT_EQ(chown(work.c_str(), daemon_user, daemon_user), 0);
    };
    // A trial on the work folder: the result is empty when the flag could be set, otherwise it
    // says why not. The flag must come off again at once, or the folder could not be emptied for
    // the cases.
    const std::string no_flags = set_append_only(work(), true);
    set_append_only(work(), false);
    // Each row leaves one obstacle. Under umask 0222 the run's first X.M86 is created without
    // write bits, so its second entry meets a read-only file that the run made itself. An
    // append-only folder accepts new files but lets none be removed or renamed, so there too the
    // first X.M86 succeeds and the second is refused.
    const Case cases[] = {
        {.what = "another user's file in a sticky folder, root without CAP_FOWNER",
         .wrapper = without("fowner"),
         .make = sticky,
         .refusal = "refused:sticky       "},
        {.what = "another user's file, root without CAP_CHOWN",
         .wrapper = without("chown"),
         .make = owned_by(nobody, 0666),
         .refusal = "refused:owner        "},
        {.what = "the run's own file under umask 0222, root without CAP_DAC_OVERRIDE",
         .wrapper = without("dac_override", "0222"),
         .make = [](const fs::path&) {},
         .twice = true,
         .refusal = "refused:read-only    "},
        {.what = "an append-only file",
         .make =
             [&](const fs::path& work) {
                 // The flag must come last: an append-only file can no longer be overwritten, nor
                 // have its mode or owner changed.
                 owned_by(0, 0644)(work);
                 ASSERT_EQ(set_append_only(work / "X.M86", true), "");
             },
         .refusal = "refused:append-only  ",
         .missing = no_flags},
        {.what = "a file in an append-only folder",
         .make =
             [&](const fs::path& work) {
                 owned_by(0, 0644)(work);
                 ASSERT_EQ(set_append_only(work, true), "");
             },
         .refusal = "refused:append-only  ",
         .missing = no_flags},
        {.what = "the run's own file in an append-only folder",
         .make = [&](const fs::path& work) { ASSERT_EQ(set_append_only(work, true), ""); },
         .twice = true,
         .refusal = "refused:append-only  ",
         .missing = no_flags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Skips only the append-only rows, with a line saying why; the capability rows need no
        // such flag and still run.
        if (!c.missing.empty()) {
            std::cout << "skipped, " << c.what << ": no append-only flag here (" << c.missing
                      << ")\n";
            continue;
        }
        clear_work();
        std::vector<std::pair<std::string, Bytes>> entries = {{"X.M86", first}};
        if (c.twice) {
            entries.emplace_back("X.M86", second);
        }
        write_archive(build_archive(sequential_layout(entries)));
        c.make(work());
        // Two views of the folder: the names include the archive and would show a leftover
        // temporary file, while files() gives the contents.
        const std::vector<std::string> before = names_in(work());
        const Files files_before = files();
        const ProgramRun listed = run({"--list"}, {}, c.wrapper);
        // The same wrapper as for the listing, so both work under the same capabilities and umask.
        const ProgramRun extracted = run_allowing_errors({}, {}, c.wrapper);
        const std::vector<std::string> after = names_in(work());
        const Files files_after = files();
        // Everything is undone before the checks and before the next round empties the folder. The
        // flags go first, since an append-only folder refuses a change of mode or owner. Their
        // results are not looked at, because these calls are also made where the flag does not
        // exist.
        set_append_only(work(), false);
        set_append_only(work() / "X.M86", false);
        ASSERT_EQ(chmod(work().c_str(), 0755), 0);
        ASSERT_EQ(chown(work().c_str(), 0, 0), 0);
        // The data starts at 4 + 20 per entry.
        std::vector<std::string> lines = {header};
        // The first entry is listed as "extract" and not as "superseded", because the later one of
        // its name is refused and will not take its place. Two records put the data at 44 and 47;
        // a single one puts it at 24.
        if (c.twice) {
            lines.push_back("extract                  3         44  X.M86");
            lines.push_back(c.refusal + std::string("    4         47  X.M86"));
            lines.push_back(
                "2 entries: 1 to extract, 0 to replace, 0 unchanged, 0 superseded, 3 bytes to "
                "write; 0 kept, 0 not selected, 1 refused, 0 damaged, 0 not reached");
        } else {
            lines.push_back(c.refusal + std::string("    3         24  X.M86"));
            lines.push_back(
                "1 entry: 0 to extract, 0 to replace, 0 unchanged, 0 superseded, 0 bytes to "
                "write; 0 kept, 0 not selected, 1 refused, 0 damaged, 0 not reached");
        }
        EXPECT_EQ(listed.out, output_lines(lines));
        EXPECT_EQ(listed.exit_status, documented_status(Outcome::cannot_create));
        EXPECT_EQ(extracted.exit_status, listed.exit_status);
        // The refused entry's name is printed as well, so this output does not show what was
        // written; the comparisons of files below do.
        EXPECT_EQ(extracted.out,
                  output_lines(c.twice
                                   ? std::vector<std::string>{"extract : X.M86", "extract : X.M86"}
                                   : std::vector<std::string>{"extract : X.M86"}));
        if (c.twice) {
            // The first entry's content has to survive whole: the refused second one must neither
            // remove nor partly overwrite it.
            EXPECT_EQ(files_after, (Files{{"X.M86", first}}));
            EXPECT_EQ(after, (std::vector<std::string>{"X.M86", "ZEMA_F"}))
                << "no temporary file is left";
        } else {
            EXPECT_EQ(files_after, files_before);
            EXPECT_EQ(after, before) << "no temporary file is left";
        }
    }
}

TEST_F(Extraction, ListingWithoutAnArchive)
{
    // No archive is written beforehand. The expected output is the error line alone: the header
    // and the summary appear only once a directory could be read.
    const ProgramRun result = run({"--list"});
    EXPECT_EQ(result.out, output_lines({archive_missing}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::archive_missing));
}

// The listing writes nothing, so a file of an entry's name stays as it is.
TEST_F(Extraction, ListingLeavesFilesAsTheyAre)
{
    // The content is 10 bytes against the entry's 3, so a listing that did write would change the
    // file visibly. The entry is still announced as "replace", which is what a run would do.
    write_file(work() / "A.M86", bytes_of("the user's"));
    write_archive(build_archive(sequential_layout({{"A.M86", filled(3, 1)}})));
    const ProgramRun result = run({"-l"});
    EXPECT_EQ(result.out,
              output_lines({header, "replace                  3         24  A.M86",
                            "1 entry: 0 to extract, 1 to replace, 0 unchanged, 0 superseded, 3 "
                            "bytes to write; 0 kept, 0 not selected, 0 refused, "
                            "0 damaged, 0 not reached"}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
    EXPECT_EQ(files(), (Files{{"A.M86", bytes_of("the user's")}}));
}

} // namespace
} // namespace zema::test
