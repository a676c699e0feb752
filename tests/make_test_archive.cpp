// make_test_archive KIND PATH: writes a test archive of the given kind.
//   sample   a few selected and unselected entries: examples/ZEMA_F

#include "archive_builder.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace zema::testing;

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s sample PATH\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    Bytes archive;
    if (kind == "sample") {
        archive = sample_archive();
    } else {
        std::fprintf(stderr, "unknown kind: %s\n", argv[1]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(archive.data(), 1, archive.size(), out) != archive.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
