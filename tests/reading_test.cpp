// The run's reading of entries' data, end to end. Where the data lies decides
// how the run reads it: through a large stream buffer, reading past gaps of up
// to a buffer (here: in file order, and in steps of 17 slots), or with a seek
// and one read per entry (here: in reverse, and alternating across the unused
// 300 KiB). Either way each file holds the bytes at its entry's position.

#include "extraction_fixture.h"

namespace zema::testing {
namespace {

// 40 selected entries of 1000 bytes, each but the last followed by 1000
// bytes of an unselected one; after the 20th selected entry, 300 KiB that no
// entry uses (more than the run's stream buffer). Then an entry that reads
// the first entry's data again and one that overlaps the last two entries.
// slot(i) gives where selected entry i's data lies, in units of 2000 bytes.
ArchiveLayout layout_with(std::uint32_t (*slot)(std::uint32_t))
{
    constexpr std::uint32_t gap = 300 * 1024;
    auto start = [&](std::uint32_t i) { return slot(i) * 2000 + (slot(i) >= 20 ? gap : 0); };
    ArchiveLayout layout;
    layout.rotate_count = 6;
    layout.data = filled(40 * 2000 + gap, 7);
    for (std::uint32_t i = 0; i < 40; ++i) {
        layout.records.push_back({"S" + std::to_string(i) + ".M86", start(i), 1000});
        layout.records.push_back({"U" + std::to_string(i) + ".TXT", start(i) + 1000, 1000});
    }
    layout.records.push_back({"AGAIN.M26", start(0), 1000});
    layout.records.push_back({"ACROSS.M86", start(38) + 500, 3000});
    return layout;
}

TEST_F(Extraction, DataInFileOrderOrOutOfItGivesTheBytesAtEachPosition)
{
    struct Case {
        const char* what;
        std::uint32_t (*slot)(std::uint32_t);
    };
    const Case cases[] = {
        {"in file order", [](std::uint32_t i) { return i; }},
        {"in reverse order", [](std::uint32_t i) { return 39 - i; }},
        {"alternating across the unused bytes",
         [](std::uint32_t i) { return i % 2 == 0 ? i / 2 : 20 + i / 2; }},
        {"in steps of 17 slots", [](std::uint32_t i) { return (i * 17 + 5) % 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : files()) {
            std::filesystem::remove(work() / name);
        }
        const ArchiveLayout layout = layout_with(c.slot);
        write_archive(build_archive(layout));
        std::vector<std::string> lines;
        Files expected;
        for (const RecordSpec& record : layout.records) {
            if (record.name.find(".M") != std::string::npos) {
                lines.push_back("extract : " + record.name);
                const auto from = layout.data.begin() + record.data_offset;
                expected[record.name] = Bytes(from, from + record.data_size);
            }
        }
        lines.push_back("done.");
        const ProgramRun result = run();
        EXPECT_EQ(result.out, output_lines(lines));
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(files(), expected);
    }
}

} // namespace
} // namespace zema::testing
