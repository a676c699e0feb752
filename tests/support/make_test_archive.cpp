// Writes archives made by the test builder:
//   make_test_archive sample PATH   a few selected and unselected entries
//                                   (examples/ZEMA_F)
//   make_test_archive seeds DIR     the fuzz target's seed corpus
//   make_test_archive w1 PATH       benchmark: 30,000 entries of 2 KiB
//   make_test_archive w2 PATH       benchmark: 4,096 entries of 65,535 bytes
//   make_test_archive small PATH    benchmark: 10 entries of 2 KiB
//   make_test_archive forty PATH    benchmark: 60 entries of 8 KiB, 40 selected
//   make_test_archive w1-shuffled PATH, w2-shuffled PATH
//                                   W1 and W2 with their entries' data in a
//                                   shuffled order in the file (a fixed seed);
//                                   the directory's order is unchanged
// In the benchmark archives two entries in three are selected (.M86, .M26)
// and the third is not (.TXT).

#include "archive_builder.h"

#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zema::test;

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
    far.records.push_back({"WRAP.M26", 0xFFFFFFF0, 4});
    far.records.push_back({"PAST.M86", 4, 1});
    seeds.emplace_back("far", build_archive(far));
    // Data out of order, overlapping, one extent twice, an empty entry, and
    // gaps of 10 bytes to some 4 KiB that no entry uses. The fuzz target
    // reads each selected entry's data as the run does, with one positional
    // read of exactly its size at its position.
    ArchiveLayout scattered;
    scattered.xor_start = 0x81;
    scattered.data.resize(5000);
    for (std::size_t i = 0; i < scattered.data.size(); ++i) {
        scattered.data[i] = static_cast<std::uint8_t>(i * 7);
    }
    scattered.records = {{"A.M86", 4900, 100}, {"B.M26", 0, 40},   {"C.TXT", 40, 20},
                         {"D.M86", 50, 30},    {"E.M86", 300, 10}, {"F.M26", 4500, 300},
                         {"G.M86", 4500, 300}, {"H.M86", 4810, 0}, {"I.M26", 20, 100}};
    seeds.emplace_back("scattered", build_archive(scattered));
    Bytes cut = sample_archive();
    cut.resize(cut.size() - 3);
    seeds.emplace_back("cut", cut);
    return seeds;
}

// The data of entry i lies at slot order[i] of the file's data, in slots of
// entry_size bytes; the identity order is the directory's.
Bytes workload_archive(std::size_t entry_count, std::size_t entry_size, bool shuffled)
{
    static const char* const extensions[] = {".M86", ".M26", ".TXT"};
    std::vector<std::size_t> order(entry_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (shuffled) {
        // Fisher-Yates over std::mt19937, both fixed by the standard, so the
        // workload is the same wherever it is made.
        std::mt19937 random(20251222);
        for (std::size_t i = entry_count; i > 1; --i) {
            std::swap(order[i - 1], order[random() % i]);
        }
    }
    ArchiveLayout layout;
    layout.rotate_count = 3;
    layout.xor_start = 0x5A;
    layout.data.resize(entry_count * entry_size);
    for (std::size_t i = 0; i < entry_count; ++i) {
        const std::size_t start = order[i] * entry_size;
        for (std::size_t j = 0; j < entry_size; ++j) {
            layout.data[start + j] = static_cast<std::uint8_t>(i * 31 + j);
        }
        char name[32];
        std::snprintf(name, sizeof name, "E%05zu%s", i, extensions[i % 3]);
        layout.records.push_back(
            {name, static_cast<std::uint32_t>(start), static_cast<std::uint16_t>(entry_size)});
    }
    return build_archive(layout);
}

bool write(const std::string& path, const Bytes& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool written =
        out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc == 3 ? argv[1] : "";
    if (kind == "sample") {
        return write(argv[2], sample_archive()) ? 0 : 1;
    }
    if (kind == "seeds") {
        for (const auto& [name, bytes] : seed_archives()) {
            if (!write(std::string(argv[2]) + "/" + name, bytes)) {
                return 1;
            }
        }
        return 0;
    }
    struct Workload {
        const char* kind = "";
        std::size_t entry_count = 0;
        std::size_t entry_size = 0;
        bool shuffled = false;
    };
    static const Workload workloads[] = {
        {.kind = "w1", .entry_count = 30000, .entry_size = 2048},
        {.kind = "w2", .entry_count = 4096, .entry_size = 65535},
        {.kind = "small", .entry_count = 10, .entry_size = 2048},
        {.kind = "forty", .entry_count = 60, .entry_size = 8192},
        {.kind = "w1-shuffled", .entry_count = 30000, .entry_size = 2048, .shuffled = true},
        {.kind = "w2-shuffled", .entry_count = 4096, .entry_size = 65535, .shuffled = true},
    };
    for (const Workload& workload : workloads) {
        if (kind == workload.kind) {
            return write(argv[2], workload_archive(workload.entry_count, workload.entry_size,
                                                   workload.shuffled))
                       ? 0
                       : 1;
        }
    }
    std::fprintf(stderr,
                 "usage: %s sample|w1|w2|small|forty|w1-shuffled|w2-shuffled PATH, or seeds DIR\n",
                 argv[0]);
    return 2;
}
