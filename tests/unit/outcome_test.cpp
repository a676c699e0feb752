// The outcome table's messages against the bytes written out by hand.

#include "expected_messages.h"
#include "outcome.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

// The hand-written messages have no line end, while those in the table carry one, so the tests add
// "\n" to the expected side.
TEST(Messages, AreTheHandWrittenBytesInBothEncodings)
{
    struct Case {
        Outcome outcome;
        const char* shift_jis;
        const char* utf8;
    };
    const test::ExpectedMessages& sjis = test::shift_jis_messages;
    const test::ExpectedMessages& utf8 = test::utf8_messages;
    const Case cases[] = {
        {Outcome::archive_missing, sjis.archive_missing, utf8.archive_missing},
        {Outcome::no_memory_for_directory, sjis.out_of_memory, utf8.out_of_memory},
        {Outcome::archive_unreadable, sjis.archive_unreadable, utf8.archive_unreadable},
        {Outcome::archive_damaged, sjis.archive_damaged, utf8.archive_damaged},
        {Outcome::write_failed, sjis.write_failed, utf8.write_failed},
        {Outcome::names_not_converted, sjis.names_not_converted, utf8.names_not_converted},
        {Outcome::no_output_folder, sjis.no_output_folder, utf8.no_output_folder},
    };
    for (const Case& c : cases) {
        const Message* message = entry_of(c.outcome).message;
        // An outcome may have no message, so the test must stop here before the pointer is read.
        ASSERT_NE(message, nullptr);
        // Making strings of both sides compares the bytes; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(message->shift_jis), std::string(c.shift_jis) + "\n");
        EXPECT_EQ(std::string(message->utf8), std::string(c.utf8) + "\n");
    }
}

// The prompt is a Message of its own, not looked up through entry_of, so the loop over outcomes
// above doesn't cover it.
TEST(Messages, ThePromptIsTheHandWrittenBytes)
{
    EXPECT_EQ(std::string(message_press_enter.shift_jis),
              std::string(test::shift_jis_messages.press_enter) + "\n");
    EXPECT_EQ(std::string(message_press_enter.utf8),
              std::string(test::utf8_messages.press_enter) + "\n");
}

} // namespace
} // namespace zema
