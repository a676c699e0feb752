// The file system's floor for an extraction: creates each named file and
// writes size bytes to it, with one open, one write and one close and
// nothing else. Without an archive the bytes come from memory and nothing
// is read; with one, each file's bytes are first read from it in one pread,
// at the next offset, as an extraction reads an entry's data.
//   write_floor NAMES_FILE SIZE [ARCHIVE]     (run in an empty folder)

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s NAMES_FILE SIZE [ARCHIVE]\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    std::vector<char> data(size, 'x');
    int archive = -1;
    off_t archive_size = 0;
    if (argc == 4) {
        archive = ::open(argv[3], O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (archive < 0 || fstat(archive, &status) != 0 ||
            status.st_size < static_cast<off_t>(size)) {
            std::perror(argv[3]);
            return 1;
        }
        archive_size = status.st_size;
    }
    off_t offset = 0;
    for (std::string name; std::getline(list, name);) {
        if (archive >= 0) {
            if (offset + static_cast<off_t>(size) > archive_size) {
                offset = 0;
            }
            if (::pread(archive, data.data(), size, offset) != static_cast<ssize_t>(size)) {
                std::perror(argv[3]);
                return 1;
            }
            offset += static_cast<off_t>(size);
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size) ||
            ::close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}
