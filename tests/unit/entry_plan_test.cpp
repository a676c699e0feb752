// What the run does with each entry: one plan per record.

#include "entry_plan.h"
#include "text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>

namespace zema {
namespace {

// Fills a record as it would stand in the archive. The size and offset are taken as given, even
// where they point outside it.
DirectoryEntry entry_named(const char* name, std::uint32_t data_offset, std::uint16_t data_size)
{
    DirectoryEntry entry{};
    const std::string_view bytes(name);
    // A name shorter than the field is followed by the zeros that the initialisation left; a
    // longer one is cut at the field's size, with no closing zero.
    std::copy_n(bytes.begin(), std::min(bytes.size(), record_name_size), entry.name.begin());
    entry.data_offset = data_offset;
    entry.data_size = data_size;
    return entry;
}

// One entry, data from 24; the archive has 34 bytes, and each entry 10.
const ArchiveHeader header{1, 0, 0};
constexpr std::uint64_t archive_size = 34;
// A record's offset counts from the start of the data, so offset 0 is byte 24 of the archive. With
// 10 bytes the data ends at 34, exactly the archive's size.
constexpr FileExtent data_of_every_entry{24, 10};

// By default an intact entry under the posix rules. The size is fixed at 10, so any offset above 0
// reaches past the end.
EntryPlan plan_of(const char* name, std::uint32_t data_offset = 0,
                  FileNameRules rules = FileNameRules::posix)
{
    return plan_entry(header, entry_named(name, data_offset, 10), archive_size, rules);
}

// Selection comes before everything else: neither an offset that would be damage nor a byte that
// cannot be decoded turns a .TXT entry into anything but a skipped one.
TEST(PlanEntry, SkipsWhatIsNotSelected)
{
    for (const char* name : {"A.TXT", "\x80.TXT"}) {
        for (const std::uint32_t data_offset : {0u, 1u}) {
            EXPECT_TRUE(std::holds_alternative<SkipEntry>(plan_of(name, data_offset))) << name;
        }
    }
}

// These names would mostly be refused for themselves, as a path, as undecodable or for a control
// character, but the damage is what gets reported.
TEST(PlanEntry, FindsDamageBeforeAnythingOfTheName)
{
    struct Case {
        const char* name;
        std::uint32_t data_offset;
        const char* shown;
    };
    // Offset 1 gives 24 + 1 + 10 = 35, one byte past 34. Offset 0xFFFFFFF0 guards the sum itself:
    // in 32 bits it would wrap round to 18 and seem to fit.
    const Case cases[] = {
        {.name = "A.M26", .data_offset = 1, .shown = "A.M26"},
        {.name = "A.M26", .data_offset = 0xFFFFFFF0, .shown = "A.M26"},
        {.name = "../A.M86", .data_offset = 1, .shown = "../A.M86"},
        {.name = "\x80.M86", .data_offset = 1, .shown = "?.M86"},
        {.name = "A\x1B.M86", .data_offset = 1, .shown = "A?.M86"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << c.data_offset);
        const EntryPlan plan = plan_of(c.name, c.data_offset);
        const auto* damaged = std::get_if<DamagedEntry>(&plan);
        // get_if gives null when the plan is of another kind, so the test has to end here, before
        // the pointer is used.
        ASSERT_NE(damaged, nullptr);
        EXPECT_EQ(damaged->shown, c.shown);
    }
}

// The data is intact in all rows, so the name alone decides.
TEST(PlanEntry, RefusesANameThatGivesNoFileHere)
{
    struct Case {
        const char* name;
        FileNameRules rules = FileNameRules::posix;
        NameRefusal reason;
        const char* shown;
    };
    // "\x80/.M26" has two faults, and the undecodable byte is named before the path. NUL.M86 and
    // KEEP.M86. are refused under the windows rules alone; the next test extracts both under
    // posix.
    const Case cases[] = {
        {.name = "../A.M86", .reason = NameRefusal::path, .shown = "../A.M86"},
        {.name = "\x80/.M26", .reason = NameRefusal::undecodable, .shown = "?/.M26"},
        {.name = "\x80.M86",
         .rules = FileNameRules::windows,
         .reason = NameRefusal::undecodable,
         .shown = "?.M86"},
        {.name = "A\x1B.M86", .reason = NameRefusal::control, .shown = "A?.M86"},
        {.name = "NUL.M86",
         .rules = FileNameRules::windows,
         .reason = NameRefusal::device,
         .shown = "NUL.M86"},
        {.name = "KEEP.M86.",
         .rules = FileNameRules::windows,
         .reason = NameRefusal::path,
         .shown = "KEEP.M86."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryPlan plan = plan_of(c.name, 0, c.rules);
        const auto* refused = std::get_if<RefusedEntry>(&plan);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->reason, c.reason);
        EXPECT_EQ(refused->shown, c.shown);
        // A refused entry still carries the place of its data, the same as an extracted one would.
        EXPECT_EQ(refused->data.offset, data_of_every_entry.offset);
        EXPECT_EQ(refused->data.length, data_of_every_entry.length);
    }
}

// The file's name comes from the decoded characters, not from the record's bytes.
TEST(PlanEntry, ExtractsUnderTheDecodedName)
{
    struct Case {
        const char* name;
        FileNameRules rules = FileNameRules::posix;
        std::u32string file;
    };
    // The kana's second byte is 0x5C, a separator under the windows rules if read alone. Both
    // rules must give the same file, which shows that they are applied after decoding.
    const Case cases[] = {
        {.name = "A.M86", .file = U"A.M86"},
        {.name = "\x83\x5C.M86", .file = U"\u30BD.M86"}, // "ソ.M86"
        {.name = "\x83\x5C.M86", .rules = FileNameRules::windows, .file = U"\u30BD.M86"},
        {.name = "NUL.M86", .file = U"NUL.M86"},
        {.name = "KEEP.M86.", .file = U"KEEP.M86."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryPlan plan = plan_of(c.name, 0, c.rules);
        const auto* extract = std::get_if<ExtractEntry>(&plan);
        ASSERT_NE(extract, nullptr);
        // The expected name goes through the same conversion, so that one row serves systems with
        // narrow and with wide names.
        EXPECT_EQ(extract->file, system_name(c.file));
        EXPECT_EQ(extract->data.offset, data_of_every_entry.offset);
        EXPECT_EQ(extract->data.length, data_of_every_entry.length);
    }
}

// In Shift_JIS a character keeps the name's own bytes; in UTF-8 it is its
// UTF-8 form.
TEST(PlanEntry, ShowsTheNameInTheOutputEncoding)
{
    const EntryPlan plan = plan_of("\x83\x5C.M86");
    const auto* extract = std::get_if<ExtractEntry>(&plan);
    ASSERT_NE(extract, nullptr);
    // The encoding is asked for at run time, so one run checks just the form that is in force
    // where it runs.
    EXPECT_EQ(extract->shown,
              output_encoding() == OutputEncoding::shift_jis ? "\x83\x5C.M86" : "\xE3\x82\xBD.M86");
}

} // namespace
} // namespace zema
