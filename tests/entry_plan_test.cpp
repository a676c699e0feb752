// What the run does with each entry: one plan per record.

#include "entry_plan.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zema {
namespace {

// The name goes in as raw bytes, so a row can hold a byte that starts no character, such as 0x80.
DirectoryEntry entry_named(const char* name, std::uint32_t data_offset, std::uint16_t data_size)
{
    DirectoryEntry entry{};
    // strncpy adds no NUL after a name that fills the field; the zeroed entry supplies it.
    std::strncpy(entry.name.data(), name, record_name_size);
    entry.data_offset = data_offset;
    entry.data_size = data_size;
    return entry;
}

// The rows pin the order of the checks. A name that is not selected is skipped even when its data
// is out of range (A.TXT at 1). For a selected name, data out of range wins over a bad name
// (../A.M86 at 1), and the name is judged last.
TEST(PlanEntry, SkipsThenFindsDamageThenRefusesTheName)
{
    struct Case {
        const char* name;
        std::uint32_t data_offset;
        FileNameRules rules;
        EntryAction action;
        std::u32string file = {}; // for extract
        NameRefusal refusal = {}; // for refuse_name
    };
    const auto posix = FileNameRules::posix;
    const auto windows = FileNameRules::windows;
    const auto extract = EntryAction::extract;
    const auto refuse = EntryAction::refuse_name;
    const auto damage = EntryAction::report_damage;
    const auto skip = EntryAction::skip;
    // One entry, data from 24; the archive has 34 bytes, and each entry 10.
    const Case cases[] = {
        {"A.M86", 0, posix, extract, U"A.M86"},
        {"A.TXT", 0, posix, skip},
        {"A.TXT", 1, posix, skip},
        {"\x80.TXT", 0, posix, skip},
        {"A.M26", 1, posix, damage},
        {"A.M26", 0xFFFFFFF0, posix, damage},
        {"../A.M86", 0, posix, refuse, {}, NameRefusal::path},
        {"../A.M86", 1, posix, damage},
        {"\x80.M86", 1, posix, damage},
        {"\x83\x5C.M86", 0, posix, extract, U"\u30BD.M86"}, // "ソ.M86"
        {"\x83\x5C.M86", 0, windows, extract, U"\u30BD.M86"},
        {"\x80.M86", 0, windows, refuse, {}, NameRefusal::undecodable},
        {"A\x1B.M86", 0, posix, refuse, {}, NameRefusal::control},
        {"NUL.M86", 0, posix, extract, U"NUL.M86"},
        {"NUL.M86", 0, windows, refuse, {}, NameRefusal::device},
        {"KEEP.M86.", 0, posix, extract, U"KEEP.M86."},
        {"KEEP.M86.", 0, windows, refuse, {}, NameRefusal::path},
    };
    // One record puts the start of the data at 4 + 20 = 24. Ten bytes at offset 0 then end at 34,
    // exactly the archive's size, and offset 1 runs one byte over. Offset 0xFFFFFFF0 wraps in 32
    // bits to position 8, inside the directory, which is damage too.
    const ArchiveHeader header{1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.data_offset);
        const EntryPlan plan =
            plan_entry(header, entry_named(c.name, c.data_offset, 10), 34, c.rules);
        EXPECT_EQ(plan.action, c.action);
        // A refusal concerns the name alone, so the plan still carries the extent of the data.
        if (plan.action == EntryAction::extract || plan.action == EntryAction::refuse_name) {
            EXPECT_EQ(plan.data.offset, 24u);
            EXPECT_EQ(plan.data.length, 10u);
        }
        // Compared in the system's own form of a name, so the same rows serve both builds.
        if (plan.action == EntryAction::extract) {
            EXPECT_EQ(plan.file, system_name(c.file));
        }
        if (plan.action == EntryAction::refuse_name) {
            EXPECT_EQ(plan.refusal, c.refusal);
        }
    }
}

// The line shows the name whatever is then done with the entry.
TEST(PlanEntry, GivesTheLineOfEverySelectedEntry)
{
    const ArchiveHeader header{1, 0, 0};
    EXPECT_EQ(plan_entry(header, entry_named("A.M86", 0, 10), 34).shown, "A.M86");
    // Ten bytes at offset 1 pass the end at 34, so this entry is damaged, yet it still has its
    // line.
    EXPECT_EQ(plan_entry(header, entry_named("A\x1B.M86", 1, 10), 34).shown, "A?.M86");
    EXPECT_EQ(plan_entry(header, entry_named("\x80/.M26", 0, 10), 34).shown, "?/.M26");
    // A skipped entry has no line to show.
    EXPECT_EQ(plan_entry(header, entry_named("A.TXT", 0, 10), 34).shown, "");
}

} // namespace
} // namespace zema
