// The messages' bytes on each platform, against the bytes written out by hand.

#include "expected_messages.h"
#include "extractor/messages.h"

#include <gtest/gtest.h>
#include <string>

namespace zema {
namespace {

#ifdef _WIN32
// Shift_JIS, as the home platform's console reads it.
constexpr testing::ExpectedMessages expected = testing::shift_jis_messages;
#else
// UTF-8, as Linux terminals read it.
constexpr testing::ExpectedMessages expected = testing::utf8_messages;
#endif

TEST(Messages, AreInThePlatformsTextEncoding)
{
    EXPECT_EQ(std::string(message_archive_missing), std::string(expected.archive_missing) + "\n");
    EXPECT_EQ(std::string(message_out_of_memory), std::string(expected.out_of_memory) + "\n");
    EXPECT_EQ(std::string(message_archive_unreadable),
              std::string(expected.archive_unreadable) + "\n");
    EXPECT_EQ(std::string(message_archive_damaged), std::string(expected.archive_damaged) + "\n");
    EXPECT_EQ(std::string(message_write_failed), std::string(expected.write_failed) + "\n");
}

} // namespace
} // namespace zema
