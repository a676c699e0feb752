// The program with a heap that fails every allocation after the Nth, or only
// the Nth, for each N in turn until a run needs no more: every one ends with
// status 0, or 1 and one line on standard error, its lines are the first lines
// of the whole run (or the directory's memory message alone), and every file
// the run leaves is complete or what was there before. A single failure is
// what shows a converter that could not be loaded once taken for none: with
// every later allocation failing too, the run ends for lack of memory before
// it could say so.

#include "extraction_fixture.h"

#include <algorithm>
#include <sys/xattr.h>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& out)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

class FailingAllocations : public ReplacedHeap {
  protected:
    // OLD.M26 has an extended attribute, so that its replacement reads the
    // skip list and copies it, where the file system holds user attributes.
    void reset()
    {
        clear_work();
        write_file(work() / "OLD.M26", old);
        setxattr((work() / "OLD.M26").c_str(), "user.note", "kept", 4, 0);
    }

    // One run with the heap's variable at n: status 0 with every line and
    // file, or 1 with the first lines and complete files alone.
    int expect_clean_run(const std::string& heap, int n)
    {
        SCOPED_TRACE(heap + "=" + std::to_string(n));
        reset();
        const ProgramRun result =
            run({}, {"LD_PRELOAD=" ZEMA_FAIL_ALLOCATIONS_LIBRARY, heap + "=" + std::to_string(n)});
        std::vector<std::string> lines = lines_of(result.out);
        if (result.exit_status == 0) {
            EXPECT_EQ(lines, whole);
            EXPECT_EQ(files(), complete);
            return 0;
        }
        EXPECT_EQ(result.exit_status, 1) << result.out;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << "one line says why: " << result.err;
        if (lines == std::vector<std::string>{out_of_memory}) {
            lines.clear();
        }
        EXPECT_LT(lines.size(), whole.size()) << result.out;
        EXPECT_TRUE(lines.size() <= whole.size() &&
                    std::equal(lines.begin(), lines.end(), whole.begin()))
            << result.out;
        Files left = files();
        EXPECT_TRUE(left["OLD.M26"] == old || left["OLD.M26"] == replacing);
        left.erase("OLD.M26");
        for (const auto& [name, bytes] : left) {
            EXPECT_TRUE(complete.contains(name) && bytes == complete.at(name))
                << "left behind: " << name;
        }
        return result.exit_status;
    }

    const Bytes first = filled(40, 1), japanese = filled(50, 2), replacing = filled(60, 3);
    const Bytes old = filled(30, 9);
    // "ソナタ.M86", in code page 932 and in UTF-8: a name beyond ASCII needs
    // the converter, which the C library allocates. OLD.M26 is there before
    // the run, so it takes a temporary file.
    const std::string sonata = "\x83\x5C\x83\x69\x83\x5E.M86";
    const std::string sonata_utf8 = "\xE3\x82\xBD\xE3\x83\x8A\xE3\x82\xBF.M86";
    const std::vector<std::string> whole = {"extract : A.M86", "extract : " + sonata_utf8,
                                            "extract : OLD.M26", "done."};
    const Files complete = {{"A.M86", first}, {sonata_utf8, japanese}, {"OLD.M26", replacing}};
};

TEST_F(FailingAllocations, EachFailureEndsTheRunCleanly)
{
    write_archive(build_archive(sequential_layout(
        {{"A.M86", first}, {sonata, japanese}, {"OLD.M26", replacing}, {"B.TXT", filled(5, 4)}})));
    // Every allocation after the nth failing, until the run has all it needs.
    constexpr int most_allocations = 1000;
    int needed = 0;
    while (needed < most_allocations && expect_clean_run("ZEMA_ALLOCATIONS_GIVEN", needed) != 0 &&
           !HasFailure()) {
        ++needed;
    }
    ASSERT_LT(needed, most_allocations) << "no run was given enough allocations";
    // Each of those allocations failing alone.
    for (int n = 0; n < needed && !HasFailure(); ++n) {
        expect_clean_run("ZEMA_ALLOCATION_FAILING", n);
    }
}

// The listing, as the run above: status 0 with the whole listing, or 1 with
// its first lines (or the directory's memory message alone) and one line on
// standard error that says memory ran out. With no allocation given at all
// the C++ library has no reserve from which to throw std::bad_alloc, so the
// count starts at one.
TEST_F(FailingAllocations, EachFailureEndsTheListingWithItsLine)
{
    write_archive(build_archive(sequential_layout(
        {{"A.M86", first}, {sonata, japanese}, {"OLD.M26", replacing}, {"B.TXT", filled(5, 4)}})));
    // Four records: the data start at byte 84.
    const std::vector<std::string> listing = {
        "what                  size   position  name",
        "extract                 40         84  A.M86",
        "extract                 50        124  " + sonata_utf8,
        "replace                 60        174  OLD.M26",
        "skip                     5        234  B.TXT",
        "4 entries: 2 to extract, 1 to replace, 0 unchanged, 0 superseded, 150 bytes to write; 0 "
        "kept, 1 not "
        "selected, 0 refused, 0 damaged, 0 not reached"};
    const auto expect_clean_listing = [&](const std::string& heap, int n) {
        SCOPED_TRACE(heap + "=" + std::to_string(n));
        reset();
        const ProgramRun result = run({"--list"}, {"LD_PRELOAD=" ZEMA_FAIL_ALLOCATIONS_LIBRARY,
                                                   heap + "=" + std::to_string(n)});
        std::vector<std::string> lines = lines_of(result.out);
        if (result.exit_status == 0) {
            EXPECT_EQ(lines, listing);
            return 0;
        }
        EXPECT_EQ(result.exit_status, 1) << result.out;
        EXPECT_TRUE(result.err == "zema-extract: cannot allocate memory\n" ||
                    result.err == "zema-extract: ZEMA_F: cannot read: Cannot allocate memory\n")
            << result.err;
        if (lines == std::vector<std::string>{out_of_memory}) {
            lines.clear();
        }
        EXPECT_LT(lines.size(), listing.size()) << result.out;
        EXPECT_TRUE(lines.size() <= listing.size() &&
                    std::equal(lines.begin(), lines.end(), listing.begin()))
            << result.out;
        EXPECT_EQ(files()["OLD.M26"], old);
        return result.exit_status;
    };
    constexpr int most_allocations = 1000;
    int needed = 1;
    while (needed < most_allocations &&
           expect_clean_listing("ZEMA_ALLOCATIONS_GIVEN", needed) != 0 && !HasFailure()) {
        ++needed;
    }
    ASSERT_LT(needed, most_allocations) << "no listing was given enough allocations";
    for (int n = 0; n < needed && !HasFailure(); ++n) {
        expect_clean_listing("ZEMA_ALLOCATION_FAILING", n);
    }
}

// With four descriptors, standard input, output and error and ZEMA_F, the
// C library cannot load the converter for a name beyond ASCII: that is no
// file that can be made (status 2, no message, the reason on standard
// error), not a system without the converter.
TEST_F(FailingAllocations, TooFewDescriptorsAreNoMissingConverter)
{
    write_archive(build_archive(sequential_layout({{sonata, japanese}})));
    const ProgramRun result =
        run({}, {},
            {"sh", "-c",
             "for fd in 3 4 5 6 7 8 9; do eval \"exec $fd>&-\"; done; ulimit -n 4; "
             "exec \"$@\"",
             "sh"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err,
              "zema-extract: cannot load the code page 932 converter: Too many open files\n");
    EXPECT_TRUE(files().empty());
}

} // namespace
} // namespace zema::test
