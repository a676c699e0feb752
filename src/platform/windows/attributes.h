#pragma once

// What a replacement is given of the replaced file beyond its data and its
// attributes: its access list, of which the system computes the inherited
// entries from the folder again, and its named data streams.

#include "system_types.h"

#include <cstdint>
#include <system_error>
#include <vector>
#include <windows.h>

namespace zema {

// No error for an error that a replacement may go without: what this
// process may not read or set, and what the file system does not have.
std::error_code unless_left_out(DWORD error);

// Writes into a list of the same revision that holds the list's entries
// without INHERITED_ACE, in their order. False, with into left empty, when
// the list's sizes do not fit together.
bool explicit_entries(const ACL& list, std::vector<std::uint32_t>& into);

// Gives the replacement at file_path, a full path, the access list of the
// open replaced file, where the two differ.
std::error_code take_access_list(HANDLE replaced, SystemName& file_path);

// Gives the replacement at file_path the named data streams of the open
// replaced file at replaced_path, both full paths, each copy flushed.
std::error_code take_streams(HANDLE replaced, const SystemName& replaced_path,
                             const SystemName& file_path);

} // namespace zema
