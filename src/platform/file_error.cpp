#include "file_io.h"

#include <string>

namespace zema {

namespace {

class FileErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "zema-file"; }
    std::string message(int value) const override
    {
        switch (static_cast<FileError>(value)) {
        case FileError::not_a_file:
            return "Not a regular file";
        case FileError::ended_early:
            return "The file ends before the data";
        }
        return "Unknown error";
    }
};

} // namespace

const std::error_category& file_error_category()
{
    static const FileErrorCategory category;
    return category;
}

} // namespace zema
