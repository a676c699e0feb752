#pragma once

// The explicit entries of a Windows access list, apart from those it
// inherited: what a replacement is given of the replaced file's list, so that
// the system computes the inherited ones from the folder again.

#include <cstdint>
#include <vector>
#include <windows.h>

namespace zema {

// Writes into a list of the same revision that holds the list's entries
// without INHERITED_ACE, in their order. False, with into left empty, when
// the list's sizes do not fit together.
bool explicit_entries(const ACL& list, std::vector<std::uint32_t>& into);

} // namespace zema
