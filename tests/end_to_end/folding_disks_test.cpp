// The disks that users extract onto from Windows' world: a USB stick's exFAT
// and a dual-boot machine's NTFS partition, both of which ignore letter
// case, mounted through their FUSE drivers on loop images. The archive and
// a file in another letter case are one file there, and the run and the
// listing both find that out from the system at each name.

#include "extraction_fixture.h"
#include "host_facilities.h"

#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace zema::test {
namespace {

namespace fs = std::filesystem;

struct Disk {
    const char* name;
    std::vector<std::string> tools;
    const char* packages;
    // Makes the image, sh's $1, and mounts it on $2; $3 is a file for the
    // loop device's name, when there is one.
    const char* mount;
    bool hard_links;
    // Its driver gives each spelling of a name an inode number of its own.
    bool identity_per_spelling;
};

const Disk disks[] = {
    {"exFAT",
     {"mkfs.exfat", "mount.exfat-fuse", "losetup"},
     "exfatprogs, exfat-fuse, util-linux",
     R"(truncate -s 64M "$1" && mkfs.exfat "$1" >/dev/null && device=$(losetup -f --show "$1") &&
        echo "$device" >"$3" && mount.exfat-fuse "$device" "$2" 2>/dev/null)",
     false,
     true},
    {"NTFS",
     {"mkntfs", "lowntfs-3g"},
     "ntfs-3g",
     R"(truncate -s 64M "$1" && mkntfs -F -Q "$1" >/dev/null 2>&1 &&
        lowntfs-3g -o ignore_case "$1" "$2")",
     true,
     false},
};

void PrintTo(const Disk& disk, std::ostream* os)
{
    *os << disk.name;
}

// The work folder is the disk's root while the test runs.
class FoldingDisk : public Extraction, public ::testing::WithParamInterface<Disk> {
  protected:
    void SetUp() override
    {
        Extraction::SetUp();
        if (program_under_test().windows) {
            GTEST_SKIP() << "the disk is mounted for the native program";
        }
        if (geteuid() != 0) {
            GTEST_SKIP() << "a loop device and a FUSE mount need root here";
        }
        if (const std::string missing = missing_tools(GetParam().tools, GetParam().packages);
            !missing.empty()) {
            GTEST_SKIP() << missing;
        }
        const ProgramRun mounted =
            run_program({"sh", "-c", GetParam().mount, "sh", (image_.path() / "disk.img").string(),
                         work().string(), (image_.path() / "device").string()},
                        "/");
        if (mounted.exit_status != 0) {
            tear_down_disk();
            GTEST_SKIP() << "this host cannot mount a " << GetParam().name
                         << " image through FUSE (no /dev/fuse or loop devices?): " << mounted.err;
        }
        mounted_ = true;
    }

    void TearDown() override
    {
        tear_down_disk();
        Extraction::TearDown();
    }

  private:
    void tear_down_disk()
    {
        run_program(
            {"sh", "-c",
             R"sh(umount "$1" 2>/dev/null; [ -s "$2" ] && losetup -d "$(cat "$2")"; exit 0)sh",
             "sh", work().string(), (image_.path() / "device").string()},
            "/");
        mounted_ = false;
    }

    ScratchDir image_;
    bool mounted_ = false;
};

Bytes data_of(const char* name)
{
    const std::string text = std::string("data of ") + name + "\n";
    return Bytes(text.begin(), text.end());
}

// The first word of each entry's line of a listing: the lines between its
// header and its summary.
std::vector<std::string> listed_whats(const std::string& listing)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos;
         at = end + 1) {
        lines.push_back(listing.substr(at, end - at));
    }
    std::vector<std::string> whats;
    for (std::size_t line = 1; line + 1 < lines.size(); ++line) {
        whats.push_back(lines[line].substr(0, lines[line].find(' ')));
    }
    return whats;
}

TEST_P(FoldingDisk, TheArchiveInAnotherLetterCaseIsNeverWrittenOver)
{
    const Bytes archive = build_archive(
        sequential_layout({{"SONG.M86", data_of("SONG.M86")}, {"B.M86", data_of("B.M86")}}));
    struct Case {
        const char* what;
        const char* link; // a hard link of ZEMA_F, or nothing: the archive is song.m86
        const char* argument;
    };
    const Case cases[] = {
        {"the archive, song.m86", nullptr, "song.m86"},
        {"a hard link of the archive, song.m86", "song.m86", "ZEMA_F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link != nullptr && !GetParam().hard_links) {
            continue;
        }
        clear_work(Keep::nothing);
        write_file(work() / (c.link != nullptr ? "ZEMA_F" : c.argument), archive);
        if (c.link != nullptr) {
            fs::create_hard_link(work() / "ZEMA_F", work() / c.link);
        }
        // Where each spelling has an inode of its own, whether SONG.M86 is the
        // archive depends on the letter case, which only a write can learn.
        const ProgramRun listed = run({"--list", c.argument});
        const bool by_name = GetParam().identity_per_spelling && c.link == nullptr;
        EXPECT_EQ(
            listed_whats(listed.out),
            (std::vector<std::string>{by_name ? "refused:archive?" : "refused:archive", "not"}));
        EXPECT_EQ(listed.exit_status, 2);
        const ProgramRun result = run({c.argument});
        EXPECT_EQ(result.out, "extract : SONG.M86\n");
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(read_file(work() / "song.m86"), archive);
        EXPECT_FALSE(fs::exists(work() / "B.M86"));
    }
}

// An old file whose name differs in letter case is the entry's file: it is
// replaced in place, leaving no second file, as the listing says; two
// entries of such names write one file; and a second run replaces all. The
// listing cannot learn the letter case of a FUSE disk without writing: it
// takes the names as one file, and marks the rows that depend on it.
TEST_P(FoldingDisk, ANameInAnotherLetterCaseIsOneFile)
{
    write_archive(build_archive(sequential_layout(
        {{"A.M86", data_of("A.M86")}, {"a.M86", data_of("a.M86")}, {"X.M86", data_of("X.M86")}})));
    write_file(work() / "x.M86", data_of("the old x.M86"));
    const std::vector<std::string> first = {"superseded?", "replace?", "replace"};
    const std::vector<std::string> again = {"superseded?", "replace", "replace"};
    for (const auto& whats : {first, again}) {
        const ProgramRun listed = run({"--list"});
        EXPECT_EQ(listed_whats(listed.out), whats);
        EXPECT_EQ(listed.exit_status, 0);
        const ProgramRun result = run();
        EXPECT_EQ(result.out, "extract : A.M86\nextract : a.M86\nextract : X.M86\ndone.\n");
        EXPECT_EQ(result.exit_status, 0);
        const std::vector<std::string> names = names_in(work());
        ASSERT_EQ(names.size(), 3u) << "one file for each name, whatever its letter case";
        EXPECT_EQ(read_file(work() / "A.M86"), data_of("a.M86"));
        EXPECT_EQ(read_file(work() / "X.M86"), data_of("X.M86"));
    }
}

// A folder whose letter case cannot be asked of a name it holds, the disk's
// root given to -C with the archive elsewhere, is listed as if names of
// other letter cases were two files, and the summary says it is not known.
TEST_P(FoldingDisk, TheListingSaysWhenItCannotKnowTheLetterCase)
{
    ScratchDir elsewhere;
    write_file(elsewhere.path() / "ZEMA_F",
               build_archive(sequential_layout({{"A.M86", data_of("A.M86")}})));
    const ProgramRun listed =
        run({"--list", "-C", work().string(), (elsewhere.path() / "ZEMA_F").string()});
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_NE(listed.out.find("0 not reached; whether letter case tells names apart here is not "
                              "known\n"),
              std::string::npos)
        << listed.out;
}

INSTANTIATE_TEST_SUITE_P(EachDisk, FoldingDisk, ::testing::ValuesIn(disks),
                         [](const ::testing::TestParamInfo<Disk>& disk) {
                             return std::string(disk.param.name);
                         });

} // namespace
} // namespace zema::test
