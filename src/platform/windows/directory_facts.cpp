// Who runs the program and what the current folder is to its files: the
// rules' facts, asked of the system once per run.

#include "file_io.h"
#include "windows/common.h"

#include <optional>
#include <windows.h>

namespace zema {

// None of POSIX's rules for owners apply.
Credentials current_credentials()
{
    return {};
}

// Opening the folder itself for the right to add a file asks its access
// list, as creating a file would; only access denied is its refusal. That
// open also meets the share modes of the folder's other holders, which a
// creation in the folder does not: a sharing violation, or any other
// answer, leaves the create to be tried and to report what the system
// says. Where the file system makes 8.3 short names (FAT always, NTFS where
// enabled), a new file of a long name gets one. Windows' file names ignore
// letter case.
DirectoryFacts look_at_current_directory(const SystemName&)
{
    const OpenFile folder(CreateFileW(full_path(L".").c_str(), FILE_ADD_FILE, share_everything,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD error = folder.handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    DirectoryFacts facts;
    facts.takes_new_files = error != ERROR_ACCESS_DENIED;
    if (!facts.takes_new_files) {
        facts.new_file_error = system_error_of(error);
    }
    facts.short_names = true;
    facts.letter_case = LetterCase::insensitive;
    facts.flushed_as_a_whole = false;
    return facts;
}

// Windows' names always fold letter case, and a file's ID is the file's
// whatever name reaches it: there is nothing to learn.
std::optional<SpellingFacts> learn_spelling(const SystemName&)
{
    return SpellingFacts{LetterCase::insensitive, true};
}

} // namespace zema
