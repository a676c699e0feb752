// The file system's floor for an extraction: creates each named file and
// writes size bytes from memory to it, with one open, one write and one close
// and nothing else. No archive is read.
//   write_floor NAMES_FILE SIZE     (run in an empty folder)

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAMES_FILE SIZE\n", argv[0]);
        return 2;
    }
    std::ifstream list(argv[1]);
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    const std::vector<char> data(size, 'x');
    for (std::string name; std::getline(list, name);) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, data.data(), size) != static_cast<ssize_t>(size) ||
            ::close(fd) != 0) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}
