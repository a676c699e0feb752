#pragma once

// The extraction run: in the current folder, opens ZEMA_F, restores its
// directory and, for each entry in directory order, plans it, announces it,
// reads its data and writes its file.

#include "outcome.h"

namespace zema {

inline constexpr char archive_file_name[] = "ZEMA_F";

// The whole run; its lines and its message are written to standard output.
Outcome run_extraction();

} // namespace zema
