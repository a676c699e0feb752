#pragma once

// The reasons of this program's own for a failed file operation, where the
// system reports none, in file_error_category: part of the text interface,
// whose error lines give their words.

#include <optional>
#include <string_view>
#include <system_error>

namespace zema {

enum class FileError {
    not_a_file = 1, // the path names something other than a regular file
    ended_early,    // the file ended before the data asked for: it is shorter than it was
    // The path is one that Windows takes for a device, its full form \\.\NUL
    // for nul.txt say: "NUL is a device, not a file". One value for each
    // device, so that the reason names it.
    device_con,
    device_prn,
    device_aux,
    device_nul,
    device_conin,
    device_conout,
    device_com1,
    device_com2,
    device_com3,
    device_com4,
    device_com5,
    device_com6,
    device_com7,
    device_com8,
    device_com9,
    device_lpt1,
    device_lpt2,
    device_lpt3,
    device_lpt4,
    device_lpt5,
    device_lpt6,
    device_lpt7,
    device_lpt8,
    device_lpt9,
};

} // namespace zema

template <> struct std::is_error_code_enum<zema::FileError> : std::true_type {
};

namespace zema {

const std::error_category& file_error_category();

// The words for the error, as file_error_category's message gives them.
const char* file_error_words(FileError error);

// The device of that name, in upper case ("NUL", "COM1"), or nothing.
std::optional<FileError> device_named(std::string_view name);

inline std::error_code make_error_code(FileError error)
{
    return {static_cast<int>(error), file_error_category()};
}

} // namespace zema
