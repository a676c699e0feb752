/*
 * Turns FileError values into words and device names into FileError values. One constant table
 * serves both directions: the words are looked up by error, the error by name. The error category
 * hands its messages on to the same word lookup, so an std::error_code made with it reads the same
 * as a direct call.
 */
#include "file_error.h"

#include <string>

namespace zema {

namespace {

struct DeviceText {
    FileError error;
    std::string_view name;
    const char* words;
};

// A device needs its row here for both lookups: without one, its name is not recognised and its
// error reads "Unknown error".
constexpr DeviceText devices[] = {
    {FileError::device_con, "CON", "CON is a device, not a file"},
    {FileError::device_prn, "PRN", "PRN is a device, not a file"},
    {FileError::device_aux, "AUX", "AUX is a device, not a file"},
    {FileError::device_nul, "NUL", "NUL is a device, not a file"},
    {FileError::device_conin, "CONIN$", "CONIN$ is a device, not a file"},
    {FileError::device_conout, "CONOUT$", "CONOUT$ is a device, not a file"},
    {FileError::device_com1, "COM1", "COM1 is a device, not a file"},
    {FileError::device_com2, "COM2", "COM2 is a device, not a file"},
    {FileError::device_com3, "COM3", "COM3 is a device, not a file"},
    {FileError::device_com4, "COM4", "COM4 is a device, not a file"},
    {FileError::device_com5, "COM5", "COM5 is a device, not a file"},
    {FileError::device_com6, "COM6", "COM6 is a device, not a file"},
    {FileError::device_com7, "COM7", "COM7 is a device, not a file"},
    {FileError::device_com8, "COM8", "COM8 is a device, not a file"},
    {FileError::device_com9, "COM9", "COM9 is a device, not a file"},
    {FileError::device_lpt1, "LPT1", "LPT1 is a device, not a file"},
    {FileError::device_lpt2, "LPT2", "LPT2 is a device, not a file"},
    {FileError::device_lpt3, "LPT3", "LPT3 is a device, not a file"},
    {FileError::device_lpt4, "LPT4", "LPT4 is a device, not a file"},
    {FileError::device_lpt5, "LPT5", "LPT5 is a device, not a file"},
    {FileError::device_lpt6, "LPT6", "LPT6 is a device, not a file"},
    {FileError::device_lpt7, "LPT7", "LPT7 is a device, not a file"},
    {FileError::device_lpt8, "LPT8", "LPT8 is a device, not a file"},
    {FileError::device_lpt9, "LPT9", "LPT9 is a device, not a file"},
};

} // namespace

// Never null: the words are string literals, so the pointer stays valid for the whole run and
// needs no freeing.
const char* file_error_words(FileError error)
{
    switch (error) {
    case FileError::not_a_file:
        return "Not a regular file";
    case FileError::ended_early:
        return "The file ends before the data";
    // The device errors leave the switch here, to be found in the table.
    default:
        break;
    }
    for (const DeviceText& device : devices) {
        if (device.error == error) {
            return device.words;
        }
    }
    return "Unknown error";
}

// Compares the whole name, case-sensitively: "COM1" gives device_com1, while "com1" and "COM1.txt"
// give nothing.
std::optional<FileError> device_named(std::string_view name)
{
    for (const DeviceText& device : devices) {
        if (device.name == name) {
            return device.error;
        }
    }
    return std::nullopt;
}

namespace {

class FileErrorCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "zema-file"; }
    std::string message(int value) const override
    {
        // The value may be any int; one that matches no known error gives "Unknown error".
        return file_error_words(static_cast<FileError>(value));
    }
};

} // namespace

const std::error_category& file_error_category()
{
    // Error categories compare by address, so every caller must get this one object.
    static const FileErrorCategory category;
    return category;
}

} // namespace zema
