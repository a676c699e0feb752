// Writes archives made by the test builder:
//   make_test_archive sample PATH   a few selected and unselected entries
//                                   (examples/ZEMA_F)
//   make_test_archive seeds DIR     the fuzz target's seed corpus

#include "archive_builder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace zema::testing;

// Builds small archives in memory and saves them under the path or folder given on the command
// line. main picks the set by its first argument, the builder functions return finished bytes, and
// write() is the one place that touches the disk. The sample also serves as a seed, and the
// listing test expects these names, sizes and positions of the bundled sample, so a change to an
// entry here reaches both.
Bytes sample_archive()
{
    return build_archive(sequential_layout(
        {
            {"TITLE.M86", bytes_of("Title theme, 86 sound board.\n")},
            {"README.TXT", bytes_of("Not extracted: the name holds neither pattern.\n")},
            {"BATTLE.M26", bytes_of("Battle theme, 26 sound board.\n")},
            {"ENDING.M86", bytes_of("Ending theme, 86 sound board.\n")},
            {"title.m86", bytes_of("Not extracted: the patterns are upper case.\n")},
        },
        3, 0x5A));
}

std::vector<std::pair<std::string, Bytes>> seed_archives()
{
    // Each pair is a file name and its content. "names" gathers a path, a colon, a device name, a
    // 14-character name and an entry without data.
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"sample", sample_archive()},
        {"empty", build_archive({})},
        {"names", build_archive(sequential_layout({{"../X.M86", bytes_of("a")},
                                                   {"C:X.M26", bytes_of("b")},
                                                   {"NUL.M86", bytes_of("c")},
                                                   {"ABCDEFGHIJ.M86", bytes_of("d")},
                                                   {"EMPTY.M26", {}}},
                                                  0, 250))},
        {"rotate8", build_archive(sequential_layout({{"R.M86", bytes_of("rr")}}, 8, 0))},
    };
    ArchiveLayout far = sequential_layout({{"NEAR.M86", bytes_of("near")}}, 5, 1);
    // With three records the data starts at 4 + 3 * 20 = 64, so this offset wraps to position 48,
    // inside the directory.
    far.records.push_back({"WRAP.M26", 0xFFFFFFF0, 4});
    // Offset 4 is position 68, exactly the archive's end, so its one byte lies outside.
    far.records.push_back({"PAST.M86", 4, 1});
    seeds.emplace_back("far", build_archive(far));
    Bytes cut = sample_archive();
    // Header and directory stay whole; only the last entry's data loses its final 3 bytes.
    cut.resize(cut.size() - 3);
    seeds.emplace_back("cut", cut);
    return seeds;
}

bool write(const std::string& path, const Bytes& bytes)
{
    // Binary mode keeps Windows from turning each 0x0A byte into two.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written =
        out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes before the test of written so that the file is closed after a short write too.
    // Its own result counts because buffered bytes may fail only when flushed here.
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Any other argument count leaves kind empty and ends at the usage text, so argv[2] is read
    // only when it exists.
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind == "sample") {
        return write(argv[2], sample_archive()) ? 0 : 1;
    }
    if (kind == "seeds") {
        for (const auto& [name, bytes] : seed_archives()) {
            // The folder must already exist, as fopen creates none. The first failure ends the
            // run, and seeds written before it stay.
            if (!write(std::string(argv[2]) + "/" + name, bytes)) {
                return 1;
            }
        }
        return 0;
    }
    std::fprintf(stderr, "usage: %s sample PATH | seeds DIR\n", argv[0]);
    return 2;
}
