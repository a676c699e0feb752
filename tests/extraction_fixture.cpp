/*
 * Runs the extractor in a scratch folder and checks what it leaves behind, on disk and on standard
 * error. SetUp makes the work folder and puts a sentinel file outside it, run starts the program
 * inside the folder, and TearDown checks that nothing outside the folder changed. The file helpers
 * compare whole contents as bytes. The expected messages are shared globals that stay empty until
 * expect_messages_of fills them, so that call has to come before a test compares with them.
 */
#include "extraction_fixture.h"

#include <algorithm>
#include <fstream>

namespace zema::testing {

namespace fs = std::filesystem;

std::string archive_missing;
std::string out_of_memory;
std::string archive_damaged;
std::string write_failed;

// The texts are spelled as byte escapes, so they do not depend on the encoding the compiler
// assumes for the source. They carry no line end.
void expect_messages_of(const ProgramUnderTest& program)
{
    if (program.windows) { // Shift_JIS
        archive_missing = "ZEMA_F\x82\xF0\x83\x4A\x83\x8C\x83\x93\x83\x67\x82\xC9\x97\x70\x88\xD3"
                          "\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81\x44";
        out_of_memory = "malloc\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
        archive_damaged = "ZEMA_F\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x44";
        write_failed = "\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8F\x6F\x97\x88\x82\xDC\x82\xB9"
                       "\x82\xF1\x82\xC5\x82\xB5\x82\xBD";
    } else { // UTF-8
        archive_missing =
            "\x5A\x45\x4D\x41\x5F\x46\xE3\x82\x92\xE3\x82\xAB\xE3\x83\xAC\xE3\x83\xB3\xE3\x83"
            "\x88\xE3\x81\xAB\xE7\x94\xA8\xE6\x84\x8F\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3"
            "\x81\xA0\xE3\x81\x95\xE3\x81\x84\xEF\xBC\x8E";
        out_of_memory =
            "\x6D\x61\x6C\x6C\x6F\x63\xE5\x87\xBA\xE6\x9D\xA5\xE3\x81\xBE\xE3\x81\x9B\xE3\x82"
            "\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F";
        archive_damaged =
            "\x5A\x45\x4D\x41\x5F\x46\xE3\x81\x8C\xE5\xA3\x8A\xE3\x82\x8C\xE3\x81\xA6\xE3\x81"
            "\x84\xE3\x81\xBE\xE3\x81\x99\xEF\xBC\x8E";
        write_failed =
            "\xE6\x9B\xB8\xE3\x81\x8D\xE8\xBE\xBC\xE3\x81\xBF\xE5\x87\xBA\xE6\x9D\xA5\xE3\x81"
            "\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x97\xE3\x81\x9F";
    }
}

// Binary mode keeps CR LF as it is, which matters when output is compared byte for byte. A file
// that cannot be opened reads as empty.
Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces earlier contents. The stream closes on return, so a program started afterwards finds
// the bytes in place.
void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Each byte is seed + 7i modulo 256: filled(5, 1) gives 1, 8, 15, 22, 29. As 7 is odd, the pattern
// repeats only after 256 bytes, so data copied from a slightly wrong position differs.
Bytes filled(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Leaves out the archive itself and subfolders, which are not searched either.
Files files_in(const fs::path& folder)
{
    Files found;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name != "ZEMA_F" && item.is_regular_file()) {
            found[name] = read_file(item.path());
        }
    }
    return found;
}

void Extraction::SetUp()
{
    // A fatal failure here keeps GoogleTest from running the test body.
    ASSERT_FALSE(program_under_test().command.empty()) << "give the program: --program PATH";
    fs::create_directory(work_);
    write_file(sentinel_, bytes_of("sentinel"));
}

void Extraction::TearDown()
{
    // A program that followed a name such as ../S.M86 out of the work folder would change the
    // sentinel; another such name would add an item to the root, which the list below catches.
    EXPECT_EQ(read_file(sentinel_), bytes_of("sentinel"));
    std::vector<std::string> in_root;
    for (const fs::directory_entry& item : fs::directory_iterator(root_.path())) {
        in_root.push_back(item.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(in_root.begin(), in_root.end());
    EXPECT_EQ(in_root, (std::vector<std::string>{"S.M86", "work"}));
}

// The command line is the wrapper, then the emulator if there is one and the program, then the
// arguments, so a wrapper must be a command that runs the rest of its line.
ProgramRun Extraction::run(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& extra_env,
                           const std::vector<std::string>& wrapper)
{
    std::vector<std::string> command = wrapper;
    command.insert(command.end(), program_under_test().command.begin(),
                   program_under_test().command.end());
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProgramRun result = run_program(command, work_, extra_env);
    if (!program_under_test().windows) { // wine has words of its own there
        EXPECT_EQ(result.err, "") << "nothing goes to standard error";
    }
    return result;
}

} // namespace zema::testing
