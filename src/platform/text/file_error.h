#pragma once

// The reasons of this program's own for a failed file operation, where the
// system reports none, in file_error_category: part of the text interface,
// whose error lines give their words.

#include <system_error>

namespace zema {

enum class FileError {
    not_a_file = 1, // the path names something other than a regular file
    ended_early,    // the file ended before the data asked for: it is shorter than it was
};

} // namespace zema

template <> struct std::is_error_code_enum<zema::FileError> : std::true_type {
};

namespace zema {

const std::error_category& file_error_category();

// The words for the error, as file_error_category's message gives them.
const char* file_error_words(FileError error);

inline std::error_code make_error_code(FileError error)
{
    return {static_cast<int>(error), file_error_category()};
}

} // namespace zema
