#pragma once

// Writing an extracted entry's file without harming what already has its
// name: the file under that name is either what it was before or the
// entry's complete data, never a half-written mix.

#include "file_io.h"
#include "outcome.h"
#include "system_types.h"

#include <cstdint>
#include <span>

namespace zema {

// What is done with what has an entry's name.
enum class AtName {
    create,          // created exclusively and written at once
    replace_keeping, // replaced by a complete new file that keeps its attributes
    replace_as_new,  // replaced by a complete new file, as if there were none
    leave,           // left as it is: the entry's file cannot be created
};

struct ExistingFilePolicy {
    FoundAtName found;
    AtName action;
};

inline constexpr ExistingFilePolicy existing_file_policy[] = {
    {FoundAtName::nothing, AtName::create},
    {FoundAtName::writable_file, AtName::replace_keeping},
    // A link is replaced, never followed: its target is never opened.
    {FoundAtName::link_or_special, AtName::replace_as_new},
    {FoundAtName::read_only, AtName::leave},
    {FoundAtName::folder, AtName::leave},
    {FoundAtName::alias, AtName::leave},
};

constexpr AtName action_for(FoundAtName found)
{
    for (const ExistingFilePolicy& policy : existing_file_policy) {
        if (policy.found == found) {
            return policy.action;
        }
    }
    return AtName::leave;
}

// Writes the data to a file of that name in the current folder, as the
// policy says. A name that nothing has yet costs an openat, a write and a
// close. A replacement writes a new temporary file of an unpredictable name
// and moves it over the name once it is written and closed; other hard
// links of a replaced file keep the old data, and on any failure the old
// file stays as it was. Gives done; cannot_create when no file could be
// made, or moved into place, under the name; write_failed when the data
// could not be written in full. The incomplete file is then removed while
// its name still refers to it; it stays when it cannot be removed, or when
// only closing it failed (with the descriptor gone, nothing can tell that
// the name still holds it).
// Each failure gives its step and the system's error, or the refusal.
Result write_output_file(const SystemName& name, std::span<const std::uint8_t> data);

} // namespace zema
