// The extraction run, end to end, through the built program.

#include "extraction_fixture.h"
#include "outcome.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

// Runs of one shape: what the folder holds, the program's arguments, then
// what it prints, its status and the files left in the folder.
TEST_F(Extraction, Runs)
{
    // The three contents differ in both length and seed, so data written under the wrong entry's
    // name, or cut at another entry's length, fails the comparison of files.
    const Bytes first = filled(300, 1), notes = filled(50, 2), second = filled(1000, 3);

    // Each katakana letter takes two bytes in code page 932, so this name is 6 + 4 = 10 bytes in
    // the archive, while its UTF-8 form below takes 9 + 4 = 13. The full stop also ends the last
    // hex escape, which would otherwise take in any hex digit that followed it.
    const std::string shift_jis = "\x83\x65\x83\x58\x83\x67.M86"; // "テスト.M86"
    const std::string utf8 = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.M86";
    // The Windows program prints the bytes; Windows reads them in code page
    // 932 and, under wine, gives the host's file system the UTF-8 name. The
    // Linux program decodes them into UTF-8 itself.
    const std::string shown = program_under_test().windows ? shift_jis : utf8;
    // The archive's name field has 14 bytes. This name leaves one byte over; the next one fills
    // the field, so a reader that relies on a terminating zero would run on into the offset stored
    // after it.
    const std::string thirteen = "ABCDEFGHI.M86";
    const std::string fourteen = "ABCDEFGHIJ.M86";

    // FAR.TXT claims 65535 bytes at the highest offset a record can hold, far past the end of this
    // small archive. The run must still end well, because the name contains neither .M86 nor .M26
    // and its position must not be checked.
    ArchiveLayout far = sequential_layout({{"A.M86", filled(5, 1)}});
    far.records.push_back({"FAR.TXT", 0xFFFFFFFF, 65535});

    // Every member but the first has a default, so a case names only what matters to it. An
    // archive left out means that no ZEMA_F is written, which differs from an archive of no bytes.
    // The description is a std::string because the rotate count cases build theirs at run time.
    struct Case {
        std::string what;
        std::optional<Bytes> archive = std::nullopt; // none: no ZEMA_F
        std::vector<std::string> arguments = {};
        Files files_before = {};
        std::vector<std::string> folders_before = {};
        std::vector<std::string> lines = {};
        Outcome outcome = Outcome::done;
        Files files = {}; // the regular files after the run, ZEMA_F left out
    };
    // Not const, as the loop after the list appends one case for each rotate count. When an output
    // cannot be created, the expected lines still include that entry's own, since the run prints a
    // name before it opens the file, and "done." is missing.
    std::vector<Case> cases = {
        {.what = "no archive", .lines = {archive_missing}, .outcome = Outcome::archive_missing},
        {.what = "an archive that is a folder cannot be opened",
         .folders_before = {"ZEMA_F"},
         .lines = {archive_missing},
         .outcome = Outcome::archive_missing},
        {.what = "empty directory",
         .archive = build_archive({}),
         .lines = {"done."},
         .outcome = Outcome::done},
        {.what = "selected entries written in directory order",
         .archive = build_archive(sequential_layout(
             {{"FIRST.M86", first}, {"NOTES.TXT", notes}, {"SECOND.M26", second}})),
         .lines = {"extract : FIRST.M86", "extract : SECOND.M26", "done."},
         .outcome = Outcome::done,
         .files = {{"FIRST.M86", first}, {"SECOND.M26", second}}},
        {.what = "the bundled sample",
         .archive = read_file(ZEMA_SAMPLE_ARCHIVE),
         .lines = {"extract : TITLE.M86", "extract : BATTLE.M26", "extract : ENDING.M86", "done."},
         .outcome = Outcome::done,
         .files = {{"TITLE.M86", bytes_of("Title theme, 86 sound board.\n")},
                   {"BATTLE.M26", bytes_of("Battle theme, 26 sound board.\n")},
                   {"ENDING.M86", bytes_of("Ending theme, 86 sound board.\n")}}},
        {.what = "selected by case-sensitive containment",
         .archive = build_archive(sequential_layout({{"X.m86", filled(3, 1)},
                                                     {"XM86", filled(3, 2)},
                                                     {"X.M86.BAK", filled(3, 3)},
                                                     {".M26", filled(3, 4)}})),
         .lines = {"extract : X.M86.BAK", "extract : .M26", "done."},
         .outcome = Outcome::done,
         .files = {{"X.M86.BAK", filled(3, 3)}, {".M26", filled(3, 4)}}},
        {.what = "names used up to their field",
         .archive = build_archive(sequential_layout(
             {{shift_jis, filled(4, 1)}, {thirteen, filled(5, 2)}, {fourteen, filled(6, 3)}})),
         .lines = {"extract : " + shown, "extract : " + thirteen, "extract : " + fourteen, "done."},
         .outcome = Outcome::done,
         .files = {{utf8, filled(4, 1)}, {thirteen, filled(5, 2)}, {fourteen, filled(6, 3)}}},
        {.what = "the later entry of the same name wins",
         .archive = build_archive(
             sequential_layout({{"SAME.M86", filled(40, 1)}, {"SAME.M86", filled(10, 2)}})),
         .lines = {"extract : SAME.M86", "extract : SAME.M86", "done."},
         .outcome = Outcome::done,
         .files = {{"SAME.M86", filled(10, 2)}}},
        {.what = "entries replace existing files, even when empty",
         .archive =
             build_archive(sequential_layout({{"EMPTY.M86", {}}, {"SHORT.M26", filled(3, 1)}})),
         .files_before = {{"EMPTY.M86", filled(100, 9)}, {"SHORT.M26", filled(100, 9)}},
         .lines = {"extract : EMPTY.M86", "extract : SHORT.M26", "done."},
         .outcome = Outcome::done,
         .files = {{"EMPTY.M86", {}}, {"SHORT.M26", filled(3, 1)}}},
        {.what = "only selected entries need their data",
         .archive = build_archive(far),
         .lines = {"extract : A.M86", "done."},
         .outcome = Outcome::done,
         .files = {{"A.M86", filled(5, 1)}}},
        {.what = "an output that cannot be created ends the run",
         .archive = build_archive(sequential_layout({{"A.M86", filled(10, 1)},
                                                     {"B.M26", filled(20, 2)},
                                                     {"C.M86", filled(30, 3)},
                                                     {"D.M86", filled(40, 4)}})),
         .folders_before = {"C.M86"},
         .lines = {"extract : A.M86", "extract : B.M26", "extract : C.M86"},
         .outcome = Outcome::cannot_create,
         .files = {{"A.M86", filled(10, 1)}, {"B.M26", filled(20, 2)}}},
    };
    // Counts 0 to 8, both ends included, with data of 1 to 9 bytes. The last argument of the
    // layout runs from 250 to 255 and then wraps through the cast to 0, 1 and 2: for count 7, 257
    // becomes 1. This takes the byte arithmetic past its upper bound as well.
    for (std::uint8_t rotate_count = 0; rotate_count <= 8; ++rotate_count) {
        const Bytes data = filled(rotate_count + 1u, rotate_count);
        cases.push_back(
            {.what = "restored with rotate count " + std::to_string(rotate_count),
             .archive = build_archive(sequential_layout(
                 {{"R.M86", data}}, rotate_count, static_cast<std::uint8_t>(250 + rotate_count))),
             .lines = {"extract : R.M86", "done."},
             .outcome = Outcome::done,
             .files = {{"R.M86", data}}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder must be emptied of ZEMA_F too: the first case needs it absent, and the second
        // leaves a folder of that name where the third writes a file.
        clear_work(Keep::nothing);
        for (const auto& [name, bytes] : c.files_before) {
            write_file(work() / name, bytes);
        }
        for (const std::string& folder : c.folders_before) {
            fs::create_directory(work() / folder);
        }
        // Tests whether the case has an archive at all, not whether the archive has bytes.
        if (c.archive) {
            write_archive(*c.archive);
        }
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(c.outcome));
        // Compares the whole set of files, so a file too many fails the case just as a missing or
        // wrong one does.
        EXPECT_EQ(files(), c.files);
    }
}

// A new, empty folder zXYZ in the system's temporary folder (TMPDIR, or
// /tmp), whose absolute path with "/.M86" fits a name field of 14 bytes;
// mkdir picks a name no other run holds. Empty when the temporary folder's
// path is too long for that.
fs::path short_scratch_folder()
{
    const std::string base = fs::temp_directory_path().lexically_normal().string();
    // The suffix counts 10 bytes, which leaves 4 for the base: /tmp gives 4 + 10 = 14 and fits,
    // while /var/tmp gives 18 and yields the empty path. Callers must test for that before they
    // use the result.
    if (base.size() + std::string("/zXYZ/.M86").size() > 14) {
        return {};
    }
    std::random_device device;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A name that is already taken makes mkdir fail, and the loop draws another of the 36 * 36 *
    // 36 = 46656 possible ones. Checking and creating are one step, so two runs cannot both get
    // the same folder.
    for (;;) {
        std::string path = base + (base.ends_with('/') ? "z" : "/z");
        for (int i = 0; i < 3; ++i) {
            path += letters[device() % letters.size()];
        }
        if (mkdir(path.c_str(), 0700) == 0) {
            return path;
        }
    }
}

// The fixture's own check proves that nothing lands beside the work folder:
// its sentinel, S.M86, is what "../S.M86" would overwrite. An absolute name
// into an existing folder outside is among them where the temporary
// folder's path is short enough for one.
TEST_F(Extraction, NamesThatAreNotPlainFileNamesAreNeverOpened)
{
    const fs::path outside = short_scratch_folder();
    // Each name contains .M86, so the entry is selected and reaches the name check instead of
    // being passed over. Both kinds of slash, drive letters and a stream suffix are refused on
    // either platform, even where the host would take them as ordinary characters.
    std::vector<std::string> names = {
        "../S.M86",   "..\\S.M86", "../../X.M86",    "..\\..\\X.M86", "sub/X.M86",
        "sub\\X.M86", "/X.M86",    "\\X.M86",        "C:X.M86",       "C:\\X.M86",
        "D:S.M86",    "X.M86:ads", "\\\\srv\\X.M86", "//srv/X.M86",
    };
    if (outside.empty()) {
        std::printf("note: TMPDIR's path is too long for an absolute name in a name field; "
                    "that case is left out\n");
    } else {
        names.push_back((outside / ".M86").string());
    }
    // With the folder in place, sub/X.M86 could really be created, so the status shows a refusal
    // and not just a missing folder.
    fs::create_directory(work() / "sub");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Each archive replaces the one before. The folder needs no clearing between names,
        // because a refused name must leave no file behind.
        write_archive(build_archive(sequential_layout({{name, filled(8, 1)}})));
        const ProgramRun result = run();
        // The name is printed before it is refused, and the refusal ends the run without "done.".
        EXPECT_EQ(result.out, output_lines({"extract : " + name}));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::name_refused));
        EXPECT_TRUE(files().empty());
        EXPECT_TRUE(fs::is_empty(work() / "sub"));
        EXPECT_TRUE(outside.empty() || fs::is_empty(outside));
    }
    if (!outside.empty()) {
        // Removes a folder only if it is empty, which the checks in the loop expect it to be.
        fs::remove(outside);
    }
}

// Windows reserves device names whatever their case or extension, so opening one there would reach
// the device. The list varies the case, a space before the extension and a second extension.
// Elsewhere the same names must give ordinary files with the entry's bytes.
TEST_F(Extraction, DeviceNamesAreFileNamesOnlyOutsideWindows)
{
    const std::string devices[] = {"NUL.M86", "con.M26", "COM1 .M86", "lpt9.M86.BAK",
                                   "CONOUT$.M86"};
    for (const std::string& name : devices) {
        SCOPED_TRACE(name);
        clear_work();
        write_archive(build_archive(sequential_layout({{name, filled(8, 1)}})));
        const ProgramRun result = run();
        if (program_under_test().windows) {
            EXPECT_EQ(result.out, output_lines({"extract : " + name}));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::name_refused));
            EXPECT_TRUE(files().empty());
        } else {
            EXPECT_EQ(result.out, output_lines({"extract : " + name, "done."}));
            EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
            EXPECT_EQ(files(), (Files{{name, filled(8, 1)}}));
        }
    }
}

// A damaged entry must leave no file, not even a partial one, while the entries completed before
// it stay. Damage to the header or the directory is found before any entry's line is printed.
TEST_F(Extraction, DamagedArchives)
{
    const Bytes good = filled(16, 1);
    const Bytes whole = build_archive(sequential_layout(
        {{"GOOD.M86", good}, {"SKIP.TXT", filled(4, 2)}, {"CUT.M26", filled(9, 3)}}));
    // Four header bytes and three records of 20 bytes put the data at 64. The entries hold 16, 4
    // and 9 bytes, so the whole archive is 93 bytes long.
    const std::size_t data_start = 4 + 3 * 20;
    // The size must not exceed that of the whole archive. Cutting at 63 leaves the directory a
    // byte short, at 79 leaves GOOD.M86 15 of its 16 bytes, and at 92 leaves CUT.M26 8 of its 9.
    auto cut = [&](std::size_t size) {
        return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    };

    ArchiveLayout beyond = sequential_layout({{"GOOD.M86", good}});
    // Two records end at 44 and GOOD.M86's data at 60, so offset 17 means position 61. The entry's
    // size is 0, so only a check of the start itself, not of the bytes read, can find the damage.
    beyond.records.push_back({"FAR.M26", 17, 0}); // starts a byte beyond the end of the file
    ArchiveLayout wrapped = sequential_layout({{"GOOD.M86", good}});
    // A sum kept in 32 bits would give position 0, where the file does hold 4 bytes, and the run
    // would extract the header as data instead of reporting damage.
    wrapped.records.push_back({"WRAP.M26", 0xFFFFFFFF - 43, 4}); // 44 + offset = 2^32

    // There is no outcome here, as all the cases must end with the same status. A case that names
    // no files expects none.
    struct Case {
        const char* what = "";
        Bytes archive = {};
        std::vector<std::string> lines = {};
        Files files = {};
    };
    const Case cases[] = {
        {.what = "empty file", .archive = {}, .lines = {archive_damaged}},
        {.what = "cut in the header", .archive = cut(3), .lines = {archive_damaged}},
        {.what = "header only", .archive = cut(4), .lines = {archive_damaged}},
        {.what = "cut in the directory",
         .archive = cut(data_start - 1),
         .lines = {archive_damaged}},
        {.what = "cut in the first entry's data",
         .archive = cut(data_start + 15),
         .lines = {"extract : GOOD.M86", archive_damaged}},
        {.what = "cut in a later entry's data",
         .archive = cut(whole.size() - 1),
         .lines = {"extract : GOOD.M86", "extract : CUT.M26", archive_damaged},
         .files = {{"GOOD.M86", good}}},
        {.what = "data beyond the end of the file",
         .archive = build_archive(beyond),
         .lines = {"extract : GOOD.M86", "extract : FAR.M26", archive_damaged},
         .files = {{"GOOD.M86", good}}},
        {.what = "position that wraps past 2^32",
         .archive = build_archive(wrapped),
         .lines = {"extract : GOOD.M86", "extract : WRAP.M26", archive_damaged},
         .files = {{"GOOD.M86", good}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_work();
        write_archive(c.archive);
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines(c.lines));
        EXPECT_EQ(result.exit_status, documented_status(Outcome::archive_damaged));
        EXPECT_EQ(files(), c.files);
    }
}

// An archive of just over 2 GiB, sparse, with an entry whose data lies above
// 2^31: read at a 64-bit file offset.
TEST_F(Extraction, ReadsDataAbove2GiB)
{
    // This is 2^31 + 16, which a signed 32-bit offset cannot hold.
    constexpr std::uint32_t high_offset = 0x80000010;
    ArchiveLayout layout = sequential_layout({{"LOW.M86", filled(6, 1)}});
    layout.records.push_back({"HIGH.M26", high_offset, 9});
    const Bytes head = build_archive(layout);
    const Bytes high = filled(9, 5);
    // The offset is widened before the addition, giving 44 + 2147483664 = 2147483708. The braces
    // refuse to compile if off_t is too narrow for the value.
    const off_t high_position = 4 + 2 * 20 + off_t{high_offset};

    write_archive(head);
    // Opened without O_TRUNC, so the header, directory and low entry just written stay in place.
    // The write far past their end then leaves a hole that takes up almost no disk space.
    const int fd = ::open((work() / "ZEMA_F").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, high.data(), high.size(), high_position),
              static_cast<ssize_t>(high.size()));
    ASSERT_EQ(close(fd), 0);

    const ProgramRun result = run();
    EXPECT_EQ(result.out, output_lines({"extract : LOW.M86", "extract : HIGH.M26", "done."}));
    EXPECT_EQ(result.exit_status, documented_status(Outcome::done));
    EXPECT_EQ(files(), (Files{{"LOW.M86", filled(6, 1)}, {"HIGH.M26", high}}));
}

} // namespace
} // namespace zema::test
