// The outcome table against what users read: its messages' two forms
// against each other through iconv, and its statuses and messages against
// the manual page and the README. Built natively, where the sources are.

#include "decision.h"
#include "listing.h"
#include "outcome.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iconv.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zema {
namespace {

std::string text_of_file(const char* path)
{
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text with every run of white space made one space, as a reader sees
// wrapped lines.
std::string flowed(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\n';
        if (!space || (!result.empty() && result.back() != ' ')) {
            result += space ? ' ' : c;
        }
    }
    return result;
}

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

TEST(Messages, ShiftJisFormDecodesToTheUtf8Form)
{
    for (const OutcomeEntry& entry : outcome_table) {
        if (entry.message != nullptr) {
            EXPECT_EQ(utf8_of_code_page_932(entry.message->shift_jis), entry.message->utf8);
        }
    }
}

// The manual page is the one full reference for the messages: each has a
// string of its own there (".ds zema-NAME TEXT"), which its entry shows.
TEST(Messages, EachIsInTheManualPage)
{
    const std::string manual = text_of_file(ZEMA_MANUAL_PAGE);
    for (const OutcomeEntry& entry : outcome_table) {
        if (entry.message != nullptr) {
            std::string line = entry.message->utf8;
            line.pop_back(); // its line end
            EXPECT_NE(manual.find(" " + line + "\n"), std::string::npos) << line;
        }
    }
}

// The manual's EXIT STATUS section, each status's entry as flowed text.
std::map<int, std::string> manual_statuses(const std::string& manual)
{
    std::map<int, std::string> statuses;
    const std::size_t section = manual.find("\n.SH EXIT STATUS\n");
    EXPECT_NE(section, std::string::npos);
    const std::size_t end = manual.find("\n.SH ", section + 1);
    std::stringstream lines(manual.substr(section, end - section));
    std::string line;
    int status = -1;
    while (std::getline(lines, line)) {
        if (line.size() > 3 && line.rfind(".B ", 0) == 0 &&
            line.find_first_not_of("0123456789", 3) == std::string::npos) {
            status = std::stoi(line.substr(3));
        } else if (line == ".TP" || line == ".PP") {
            status = -1;
        } else if (status >= 0) {
            statuses[status] += flowed(line) + " ";
        }
    }
    return statuses;
}

// Each outcome's status is the one whose entry in the manual names it, and
// the manual lists no status that no outcome gives.
TEST(Outcomes, StatusesAreTheManualPages)
{
    struct Case {
        Outcome outcome;
        const char* named_by; // words of the manual's entry for its status
    };
    const Case cases[] = {
        {.outcome = Outcome::done, .named_by = "Every entry was handled"},
        {.outcome = Outcome::archive_missing, .named_by = "The archive could not be opened"},
        {.outcome = Outcome::archive_unreadable, .named_by = "could not be opened or read"},
        {.outcome = Outcome::archive_damaged, .named_by = "The archive is damaged"},
        {.outcome = Outcome::no_memory_for_directory, .named_by = "memory ran out"},
        {.outcome = Outcome::no_memory_for_entry, .named_by = "memory ran out"},
        {.outcome = Outcome::cannot_create, .named_by = "An output file could not be created"},
        {.outcome = Outcome::write_failed, .named_by = "could not be created or written"},
        {.outcome = Outcome::name_refused, .named_by = "a name was refused"},
        {.outcome = Outcome::names_not_converted, .named_by = "names could not be converted"},
        {.outcome = Outcome::output_lost, .named_by = "Standard output could not be written"},
        {.outcome = Outcome::no_output_folder,
         .named_by = "the directory to write in does not exist"},
        {.outcome = Outcome::usage_error, .named_by = "The command line was not understood"},
    };
    const std::map<int, std::string> statuses = manual_statuses(text_of_file(ZEMA_MANUAL_PAGE));
    for (const OutcomeEntry& entry : outcome_table) {
        const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case& each) {
            return each.outcome == entry.outcome;
        });
        ASSERT_NE(c, std::end(cases)) << "outcome " << static_cast<int>(entry.outcome);
        ASSERT_TRUE(statuses.contains(entry.status)) << "status " << entry.status;
        EXPECT_NE(statuses.at(entry.status).find(c->named_by), std::string::npos)
            << c->named_by << " under " << entry.status << ": " << statuses.at(entry.status);
    }
    for (const auto& listed : statuses) {
        const int status = listed.first;
        EXPECT_TRUE(
            std::any_of(outcome_table.begin(), outcome_table.end(),
                        [status](const OutcomeEntry& entry) { return entry.status == status; }))
            << status;
    }
}

// Every word of the listing's what column, and every reason an output is
// refused for, is explained in the manual page's --list entry and named in
// the README.
TEST(Listing, WordsAreTheManualPagesAndTheReadmes)
{
    const std::string manual = text_of_file(ZEMA_MANUAL_PAGE);
    const std::size_t start = manual.find("\n.BR \\-\\-list \", \" \\-l\n");
    ASSERT_NE(start, std::string::npos);
    const std::string entry = manual.substr(start, manual.find("\n.SH ", start) - start);
    const std::string readme = flowed(text_of_file(ZEMA_README));
    std::vector<std::string> words(listing_words.begin(), listing_words.end());
    for (const RefusalText& refusal : output_refusals) {
        words.emplace_back(refusal.name);
    }
    for (const std::string& word : words) {
        std::string roff = word; // a hyphen is "\-" in the page's source
        for (std::size_t dash = roff.find('-'); dash != std::string::npos;
             dash = roff.find('-', dash + 2)) {
            roff.replace(dash, 1, "\\-");
        }
        const std::string in_manual =
            roff.ends_with(':') ? "\n.BI " + roff + " reason\n" : "\n.B " + roff + "\n";
        EXPECT_NE(entry.find(in_manual), std::string::npos) << word << " in the manual's --list";
        EXPECT_NE(readme.find("`" + word + "`"), std::string::npos) << word << " in the README";
    }
}

// The README's summary of the statuses: every failure of a run but lost
// output is from 1 to the highest, and lost output and usage errors have a
// status of their own.
TEST(Outcomes, StatusesAreTheReadmes)
{
    int highest_failure = 0;
    int lowest_failure = 255;
    for (const OutcomeEntry& entry : outcome_table) {
        if (entry.outcome != Outcome::done && entry.outcome != Outcome::output_lost &&
            entry.outcome != Outcome::usage_error) {
            highest_failure = std::max(highest_failure, entry.status);
            lowest_failure = std::min(lowest_failure, entry.status);
        }
    }
    const std::string readme = flowed(text_of_file(ZEMA_README));
    const std::string failures = "from " + std::to_string(lowest_failure) + " to " +
                                 std::to_string(highest_failure) + " and ends the run";
    EXPECT_NE(readme.find(failures), std::string::npos) << failures;
    const std::string lost = "Status " + std::to_string(status_of(Outcome::output_lost)) +
                             " says that standard output could not be written";
    EXPECT_NE(readme.find(lost), std::string::npos) << lost;
    const std::string done = "prints `done.` and exits " + std::to_string(status_of(Outcome::done));
    EXPECT_NE(readme.find(done), std::string::npos) << done;
    const std::string usage = "in English, and exits " +
                              std::to_string(status_of(Outcome::usage_error)) +
                              " having read and written nothing";
    EXPECT_NE(readme.find(usage), std::string::npos) << usage;
    const std::string folder = "\"There is no output folder.\", status " +
                               std::to_string(status_of(Outcome::no_output_folder));
    EXPECT_NE(readme.find(folder), std::string::npos) << folder;
}

} // namespace
} // namespace zema
