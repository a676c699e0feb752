#pragma once

namespace zema {

inline constexpr int exit_done = 0;
inline constexpr int exit_archive_missing = 1;    // cannot be opened, or is a directory
inline constexpr int exit_archive_unreadable = 1; // a read of it failed
inline constexpr int exit_out_of_memory = 1;
inline constexpr int exit_cannot_write = 2; // an output file cannot be created or written
inline constexpr int exit_archive_damaged = 3;
inline constexpr int exit_output_lost = 4; // standard output could not be written

} // namespace zema
