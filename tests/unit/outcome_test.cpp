// The outcome table's messages against the bytes written out by hand.

#include "expected_messages.h"
#include "file_error.h"
#include "outcome.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zema {
namespace {

// Compares the bytes themselves, so a text that is wrong in the same way in both encodings still
// fails here, though converting one form to the other would not show it.
TEST(Messages, AreTheHandWrittenBytesInBothEncodings)
{
    struct Case {
        const Message* message;
        const char* shift_jis;
        const char* utf8;
    };
    const test::ExpectedMessages& sjis = test::shift_jis_messages;
    const test::ExpectedMessages& utf8 = test::utf8_messages;
    // Gives null for an outcome that has no message, which the loop checks before it reads through
    // the pointer.
    const auto of = [](Outcome outcome) { return entry_of(outcome).message; };
    // The last row takes its message by address, as no outcome leads to it here.
    const Case cases[] = {
        {of(Outcome::archive_missing), sjis.archive_missing, utf8.archive_missing},
        {of(Outcome::no_memory_for_directory), sjis.out_of_memory, utf8.out_of_memory},
        {of(Outcome::archive_unreadable), sjis.archive_unreadable, utf8.archive_unreadable},
        {of(Outcome::archive_damaged), sjis.archive_damaged, utf8.archive_damaged},
        {of(Outcome::write_failed), sjis.write_failed, utf8.write_failed},
        {of(Outcome::names_not_converted), sjis.names_not_converted, utf8.names_not_converted},
        {of(Outcome::no_output_folder), sjis.no_output_folder, utf8.no_output_folder},
        {&message_press_enter, sjis.press_enter, utf8.press_enter},
    };
    for (const Case& c : cases) {
        // Ends the test on null, since the next two lines dereference the pointer.
        ASSERT_NE(c.message, nullptr);
        // The expected texts are kept without the line end that each message carries. Both sides
        // become std::string so that characters are compared, not addresses.
        EXPECT_EQ(std::string(c.message->shift_jis), std::string(c.shift_jis) + "\n");
        EXPECT_EQ(std::string(c.message->utf8), std::string(c.utf8) + "\n");
    }
}

// Each device's reason names that device, and only these names are
// devices: the system's full form of a path names one in upper case.
TEST(FileErrors, EachDeviceReasonNamesItsDevice)
{
    const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$",
                                   "COM1", "COM2", "COM3", "COM4", "COM5",   "COM6",
                                   "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
                                   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",   "LPT9"};
    for (const char* device : devices) {
        SCOPED_TRACE(device);
        const std::optional<FileError> error = device_named(device);
        // Must stop the test when empty, because the error is dereferenced next.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(make_error_code(*error).message(),
                  std::string(device) + " is a device, not a file");
    }
    // Near misses: lower case, a number outside 1 to 9, a missing number or "$", and an extension.
    // The match is on the whole name, so "NUL.TXT" is no device here, while judge_file_name
    // refuses "NUL.M86" as one.
    for (const char* other : {"nul", "COM0", "COM10", "LPT", "CONIN", "NUL.TXT", "ZEMA_F", ""}) {
        EXPECT_FALSE(device_named(other).has_value()) << other;
    }
}

} // namespace
} // namespace zema
