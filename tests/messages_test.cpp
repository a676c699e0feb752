// The messages' two forms: against the bytes written out by hand, and
// against each other through iconv.

#include "expected_messages.h"
#include "messages.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace zema {
namespace {

TEST(Messages, AreTheHandWrittenBytesInBothEncodings)
{
    struct Case {
        Message message;
        const char* shift_jis;
        const char* utf8;
    };
    const test::ExpectedMessages& sjis = test::shift_jis_messages;
    const test::ExpectedMessages& utf8 = test::utf8_messages;
    const Case cases[] = {
        {message_archive_missing, sjis.archive_missing, utf8.archive_missing},
        {message_out_of_memory, sjis.out_of_memory, utf8.out_of_memory},
        {message_archive_unreadable, sjis.archive_unreadable, utf8.archive_unreadable},
        {message_archive_damaged, sjis.archive_damaged, utf8.archive_damaged},
        {message_write_failed, sjis.write_failed, utf8.write_failed},
        {message_names_not_converted, sjis.names_not_converted, utf8.names_not_converted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(c.message.shift_jis), std::string(c.shift_jis) + "\n");
        EXPECT_EQ(std::string(c.message.utf8), std::string(c.utf8) + "\n");
    }
}

#ifndef _WIN32

std::string utf8_of_code_page_932(const std::string& text)
{
    const iconv_t converter = iconv_open("UTF-8", "CP932");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    std::string utf8(3 * text.size(), '\0');
    char* out = utf8.data();
    std::size_t out_left = utf8.size();
    EXPECT_NE(iconv(converter, &in, &in_left, &out, &out_left), static_cast<std::size_t>(-1));
    iconv_close(converter);
    utf8.resize(utf8.size() - out_left);
    return utf8;
}

TEST(Messages, ShiftJisTableDecodesToTheUtf8Table)
{
    for (const Message& message : all_messages) {
        EXPECT_EQ(utf8_of_code_page_932(message.shift_jis), message.utf8) << message.utf8;
    }
}

// The manual page is the one full reference for the messages: each has a
// string of its own there (".ds zema-NAME TEXT"), which its entry shows.
TEST(Messages, EachIsInTheManualPage)
{
    std::ifstream manual(ZEMA_MANUAL_PAGE);
    ASSERT_TRUE(manual) << ZEMA_MANUAL_PAGE;
    std::stringstream text;
    text << manual.rdbuf();
    for (const Message& message : all_messages) {
        std::string line = message.utf8;
        line.pop_back(); // its line end
        EXPECT_NE(text.str().find(" " + line + "\n"), std::string::npos) << line;
    }
}

#endif

} // namespace
} // namespace zema
