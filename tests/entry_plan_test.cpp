// What the run does with each entry.

#include "extractor/entry_plan.h"

#include <cstring>
#include <gtest/gtest.h>

namespace zema {
namespace {

DirectoryEntry entry_named(const char* name, std::uint32_t data_offset, std::uint16_t data_size)
{
    DirectoryEntry entry{};
    std::strncpy(entry.name.data(), name, record_name_size);
    entry.data_offset = data_offset;
    entry.data_size = data_size;
    return entry;
}

TEST(PlanEntry, SkipsThenFindsDamageThenRefusesTheName)
{
    struct Case {
        const char* name;
        std::uint32_t data_offset;
        FileNameRules rules;
        EntryAction action;
        CodePage code_page = CodePage::shift_jis;
    };
    // One entry, data from 24; the archive has 34 bytes, and each entry 10.
    const Case cases[] = {
        {"A.M86", 0, FileNameRules::posix, EntryAction::extract},
        {"A.TXT", 0, FileNameRules::posix, EntryAction::skip},
        {"A.TXT", 1, FileNameRules::posix, EntryAction::skip},
        {"A.M26", 1, FileNameRules::posix, EntryAction::report_damage},
        {"A.M26", 0xFFFFFFF0, FileNameRules::posix, EntryAction::report_damage},
        {"../A.M86", 0, FileNameRules::posix, EntryAction::refuse_name},
        {"../A.M86", 1, FileNameRules::posix, EntryAction::report_damage},
        {"\x83\x5C.M86", 0, FileNameRules::posix, EntryAction::extract}, // "ソ.M86"
        {"\x83\x5C.M86", 0, FileNameRules::windows, EntryAction::refuse_name,
         CodePage::single_byte},
        {"A\x1B.M86", 0, FileNameRules::posix, EntryAction::refuse_name},
        {"NUL.M86", 0, FileNameRules::posix, EntryAction::extract},
        {"NUL.M86", 0, FileNameRules::windows, EntryAction::refuse_name},
    };
    const ArchiveHeader header{1, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.data_offset);
        const EntryPlan plan =
            plan_entry(header, entry_named(c.name, c.data_offset, 10), 34, c.rules, c.code_page);
        EXPECT_EQ(plan.action, c.action);
        if (plan.action == EntryAction::extract || plan.action == EntryAction::refuse_name) {
            EXPECT_EQ(plan.data.offset, 24u);
            EXPECT_EQ(plan.data.length, 10u);
        }
    }
}

} // namespace
} // namespace zema
