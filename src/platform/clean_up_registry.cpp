#include "file_io.h"
#include "interrupt.h"
#include "text.h"

#include <atomic>

namespace zema {

namespace {

// Read by the clean-up, which on POSIX runs in a signal handler and on
// Windows in a thread of the system's: lock-free atomics are safe for both.
std::atomic<const SystemName*> written_name{nullptr}; // null when nothing is registered
std::atomic<SystemFile> written_file{no_file};
std::atomic<const PendingRename*> pending_slots{nullptr};
std::atomic<std::size_t> pending_count{0};
static_assert(std::atomic<const SystemName*>::is_always_lock_free);
static_assert(std::atomic<SystemFile>::is_always_lock_free);
static_assert(std::atomic<const PendingRename*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

} // namespace

void register_written_file(const SystemName& name, SystemFile file)
{
    written_file.store(file);
    written_name.store(&name);
}

void release_written_file()
{
    written_name.store(nullptr);
    written_file.store(no_file);
}

void register_pending_renames(std::span<const PendingRename> slots)
{
    pending_count.store(0);
    pending_slots.store(slots.data());
    pending_count.store(slots.size() < most_pending_renames ? slots.size() : most_pending_renames);
}

// Nothing here allocates: the files are gathered on the stack, and the
// platform's flush, rename, removal, close and write of standard output are
// async-signal-safe on POSIX. Standard output goes last, so that its lines
// are those of the files left in place. A removed file is closed at once: on Windows, a file marked
// for deletion goes when its last handle is closed, and so before the program ends, not later, when
// the system closes the ended program's handles. While the run's files are
// registered, the folder is flushed before standard output goes: a power
// loss would otherwise undo the renames and removals made here and the
// run's own renames since its last flush of the folder, leaving complete
// temporary files and old data under names whose lines are printed.
void clean_up_registered_files()
{
    const SystemName* name = written_name.load();
    if (name != nullptr) {
        remove_own_file(name->c_str(), written_file.load());
        close_file(written_file.load());
    }
    const PendingRename* slots = pending_slots.load();
    const std::size_t count = pending_count.load();
    SystemFile files[most_pending_renames];
    std::size_t pending = 0;
    for (std::size_t slot = 0; slot < count; ++slot) {
        if (slots[slot].file != no_file) {
            files[pending++] = slots[slot].file;
        }
    }
    const bool flushed = !flush_all_to_disk(std::span<const SystemFile>(files, pending));
    for (std::size_t slot = 0; slot < count; ++slot) {
        const PendingRename& each = slots[slot];
        if (each.file == no_file) {
            continue;
        }
        if (flushed) {
            close_and_replace(each.file, each.temporary, each.target);
        } else {
            remove_own_file(each.temporary.c_str(), each.file);
            close_file(each.file);
        }
    }
    if (name != nullptr || slots != nullptr) {
        flush_directory();
    }
    write_text_output_for_clean_up();
}

} // namespace zema
