/*
 * Gives FileError values their words and a std::error_category whose message() uses those same
 * words.
 */
#include "file_error.h"

#include <string>

namespace zema {

const char* file_error_words(FileError error)
{
    switch (error) {
    case FileError::not_a_file:
        return "Not a regular file";
    case FileError::ended_early:
        return "The file ends before the data";
    }
    return "Unknown error";
}

namespace {

class FileErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "zema-file"; }
    std::string message(int value) const override
    {
        return file_error_words(static_cast<FileError>(value));
    }
};

} // namespace

const std::error_category& file_error_category()
{
    // Error categories compare by address, so every caller must get this one object; it is built
    // on the first call, safely across threads.
    static const FileErrorCategory category;
    return category;
}

} // namespace zema
