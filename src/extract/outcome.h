#pragma once

// Every way a run or a listing ends, with its exit status and its message.
// The reader, the output files and the plan give these values; the run and
// the listing look them up here, and nowhere else is a status or a message
// chosen. The manual page explains each one.

#include "file_name.h"
#include "format.h"
#include "system_types.h"
#include "text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace zema {

enum class Outcome {
    done,                    // every entry handled
    archive_missing,         // not opened: absent, or not a regular file
    archive_unreadable,      // the system reported an error reading it
    archive_damaged,         // shorter than it says, or an entry's data outside it
    no_memory_for_directory, // no buffer for the directory
    no_memory_for_entry,     // no buffer for an entry's data
    cannot_create,           // no file could be made, or moved into place, under the name
    write_failed,            // an output file could not be written in full
    name_refused,            // the name gives no file here
    names_not_converted,     // the system cannot decode code page 932
    output_lost,             // standard output could not be written
    no_output_folder,        // the folder to write in is not there, or not a folder
    usage_error,             // the command line asks for nothing the program does
};

// The step of a run that failed, as the line on standard error names it:
// "cannot open", "cannot read" and so on. open and read name the archive,
// or for no_output_folder the folder; the others the entry's file.
enum class Step { none, open, read, create, replace, write, move };

// Each step's word, in the order of Step; empty for none.
inline constexpr std::array<std::string_view, 7> step_names = {
    "", "open", "read", "create", "replace", "write", "move",
};
static_assert(step_names.size() == static_cast<std::size_t>(Step::move) + 1);

// "open", "read", "create", "replace", "write" or "move"; empty for none.
std::string_view step_name(Step step);

// Words of the program's own, in UTF-8, held in the result itself, so that
// saying why needs no memory from the heap; what does not fit is cut.
class Detail {
  public:
    Detail& add(std::string_view words);
    Detail& add(std::uint64_t number);
    std::string_view words() const { return {text_.data(), size_}; }

  private:
    std::array<char, 200> text_{};
    std::size_t size_ = 0;
};

// An entry's "extract : " text, held by value in the result itself, so that
// it outlives whatever slot it came from. A name field's 14 bytes give at
// most 42 bytes of UTF-8: each byte or pair decodes to one character of the
// Basic Multilingual Plane, or to "?".
class EntryText {
  public:
    EntryText() = default;
    explicit EntryText(std::string_view text);
    std::string_view text() const { return {text_.data(), size_}; }
    bool empty() const { return size_ == 0; }

  private:
    std::array<char, 3 * record_name_size> text_{};
    std::size_t size_ = 0;
};

// An outcome, and for one that stops the run, the step that failed and
// why: the system's error, or words of the program's own where the system
// reported none. The outcome alone chooses the status and the message; the
// rest is for the line that says why the run stopped.
struct Result {
    Outcome outcome = Outcome::done;
    Step step = Step::none;
    std::error_code reason;
    Detail detail; // said before the reason, or in its place when it is empty
    // The entry whose file or data failed, or empty: set where the failure
    // is an earlier entry's, and by the run for the entry it stopped at.
    EntryText entry;

    // An outcome alone, with no reason to give.
    Result(Outcome ended = Outcome::done) : outcome(ended) {}
    Result(Outcome ended, Step failed, std::error_code error, const Detail& words = {})
        : outcome(ended), step(failed), reason(error), detail(words)
    {
    }
};

// A message, stored once as its Shift_JIS (code page 932) bytes and once as
// its UTF-8 bytes: the same text in both.
struct Message {
    const char* shift_jis;
    const char* utf8;
};

// The bytes written to standard output, in the output encoding.
inline const char* text_of(const Message& message)
{
    return output_encoding() == OutputEncoding::shift_jis ? message.shift_jis : message.utf8;
}

// Place ZEMA_F in the current folder.
inline constexpr Message message_archive_missing = {
    "ZEMA_F\x82\xF0\x83\x4A\x83\x8C\x83\x93\x83\x67\x82\xC9\x97\x70\x88\xD3"
    "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x44\n",
    "ZEMA_Fをカレントに用意してください．\n",
};

// The memory allocation failed.
inline constexpr Message message_out_of_memory = {
    "malloc\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n",
    "malloc出来ませんでした\n",
};

// ZEMA_F could not be read.
inline constexpr Message message_archive_unreadable = {
    "ZEMA_F\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81\x44\n",
    "ZEMA_Fを読み込めませんでした．\n",
};

// ZEMA_F is damaged.
inline constexpr Message message_archive_damaged = {
    "ZEMA_F\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x44\n",
    "ZEMA_Fが壊れています．\n",
};

// Could not write.
inline constexpr Message message_write_failed = {
    "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5"
    "\x82\xBD\n",
    "書き込み出来ませんでした\n",
};

// Could not convert the file names: the system has no code page 932.
inline constexpr Message message_names_not_converted = {
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC\x82\xF0\x95\xCF\x8A\xB7\x8F\x6F\x97\x88\x82\xDC"
    "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n",
    "ファイル名を変換出来ませんでした\n",
};

// The folder to write in does not exist.
inline constexpr Message message_no_output_folder = {
    "\x8F\x6F\x97\xCD\x90\xE6\x82\xCC\x83\x74\x83\x48\x83\x8B\x83\x5F\x82\xAA\x82\xA0\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1\x81\x44\n",
    "出力先のフォルダがありません．\n",
};

// Press Enter to finish: the last line in a console that closes with the
// program, not an outcome.
inline constexpr Message message_press_enter = {
    "Enter\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7"
    "\x81\x44\n",
    "Enterキーを押すと終了します．\n",
};

struct OutcomeEntry {
    Outcome outcome;
    int status;
    const Message* message; // none: the run says nothing more, or cannot
};

// In the order of Outcome, which the static_assert below holds it to.
inline constexpr std::array<OutcomeEntry, 13> outcome_table = {{
    {Outcome::done, 0, nullptr},
    {Outcome::archive_missing, 1, &message_archive_missing},
    {Outcome::archive_unreadable, 1, &message_archive_unreadable},
    {Outcome::archive_damaged, 3, &message_archive_damaged},
    {Outcome::no_memory_for_directory, 1, &message_out_of_memory},
    {Outcome::no_memory_for_entry, 1, nullptr},
    {Outcome::cannot_create, 2, nullptr},
    {Outcome::write_failed, 2, &message_write_failed},
    // A name that no file can have is the archive's; a name that cannot be
    // decoded here is the system's, and said.
    {Outcome::name_refused, 2, nullptr},
    {Outcome::names_not_converted, 2, &message_names_not_converted},
    // Standard output is what failed, so nothing can be said.
    {Outcome::output_lost, 4, nullptr},
    {Outcome::no_output_folder, 2, &message_no_output_folder},
    // Said on standard error, in English, by the command line: not a run's.
    {Outcome::usage_error, 64, nullptr},
}};

constexpr bool table_in_order()
{
    for (std::size_t i = 0; i < outcome_table.size(); ++i) {
        if (static_cast<std::size_t>(outcome_table[i].outcome) != i) {
            return false;
        }
    }
    return true;
}
static_assert(table_in_order());

constexpr const OutcomeEntry& entry_of(Outcome outcome)
{
    return outcome_table[static_cast<std::size_t>(outcome)];
}

constexpr int status_of(Outcome outcome)
{
    return entry_of(outcome).status;
}

// Why a refused name ends the run.
constexpr Outcome outcome_of(NameRefusal refusal)
{
    return refusal == NameRefusal::no_converter ? Outcome::names_not_converted
                                                : Outcome::name_refused;
}

// The outcome at the step, create unless told, saying "refused (RULE):
// MEANING": a rule of the program's own, named as --list names it, refused
// the entry's file.
Result refused_by_rule(Outcome outcome, std::string_view rule, std::string_view meaning,
                       Step step = Step::create);

// The result of a refused name: its outcome, refused by its rule.
Result refusal_result(NameRefusal refusal);

// Writes the outcome's message, if it has one, to standard output.
void say(Outcome outcome);

// The status to exit with once the program's output is done: the outcome's,
// unless it is done and standard output could not be written in full, which
// makes it output_lost.
int exit_status(Outcome outcome);

// ASCII, the same bytes in both encodings.
inline constexpr char message_extract_prefix[] = "extract : ";

inline constexpr char message_done[] = "done.\n";

} // namespace zema
