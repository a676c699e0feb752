#pragma once

// What differs between the platforms, decided here and nowhere else: the
// form of a file's name, an open output file, the encoding of standard
// output and what a replacement keeps of the file it replaces. CMake picks
// the implementation files, posix/ or windows/, that go with these.

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace zema {

#ifdef _WIN32
inline constexpr bool is_windows = true;
#else
inline constexpr bool is_windows = false;
#endif

// A file's name as the system takes it: UTF-8 for POSIX, UTF-16 for the wide
// API of Windows. Both spell the same characters.
#ifdef _WIN32
using SystemName = std::wstring;
#else
using SystemName = std::string;
#endif
using SystemChar = SystemName::value_type;

// An output file this run holds open: a descriptor on POSIX, a handle on
// Windows. Both are read by the interrupt clean-up, so they fit a lock-free
// atomic.
#ifdef _WIN32
using SystemFile = void*;
inline constexpr SystemFile no_file = nullptr; // a successful CreateFile never gives null
#else
using SystemFile = int;
inline constexpr SystemFile no_file = -1;
#endif

// The encodings of what the program writes to standard output; which one a
// run uses is output_encoding's answer (text.h).
enum class OutputEncoding { shift_jis, utf8 };

// What a replacement keeps of the regular file it replaces, as far as the
// process may set it: on POSIX its permission bits, its owner for root, its
// group for root and for a member of that group (its access list and
// extended attributes are read from the file itself). The set-user-ID,
// set-group-ID and sticky bits are not carried over to the new data. On
// Windows its hidden, system and not-content-indexed attributes and its
// creation time (its access list and streams are read from the file).
struct ReplacedFile {
#ifdef _WIN32
    std::uint32_t attributes;   // FILE_ATTRIBUTE_ bits
    std::int64_t creation_time; // in 100 ns since 1601, as FILETIME counts
#else
    mode_t mode;
    uid_t owner;
    gid_t group;
#endif
};

} // namespace zema
