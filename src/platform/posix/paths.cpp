// Paths: whether one names a folder, and the folder the run enters.

#include "file_io.h"
#include "posix/common.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zema {

bool is_directory(const SystemName& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::error_code enter_directory(const SystemName& path)
{
    return chdir(path.c_str()) == 0 ? std::error_code() : last_error();
}

} // namespace zema
