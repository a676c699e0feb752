#include "file_io.h"
#include "interrupt.h"

#include <atomic>

namespace zema {

namespace {

// Read by the clean-up, which on POSIX runs in a signal handler and on
// Windows in a thread of the system's: lock-free atomics are safe for both.
struct Held {
    std::atomic<const SystemName*> name{nullptr}; // null when nothing is held
    std::atomic<const SystemName*> target{nullptr};
    std::atomic<SystemFile> file{no_file};
};
static_assert(std::atomic<const SystemName*>::is_always_lock_free);
static_assert(std::atomic<SystemFile>::is_always_lock_free);

Held written;
Held waiting[replacement_batch_size];

} // namespace

void hold_written_file(const SystemName& name, SystemFile file)
{
    written.file.store(file);
    written.name.store(&name);
}

void release_written_file()
{
    written.name.store(nullptr);
    written.file.store(no_file);
}

void hold_waiting_file(std::size_t place, const SystemName& name, const SystemName& target,
                       SystemFile file)
{
    waiting[place].file.store(file);
    waiting[place].target.store(&target);
    waiting[place].name.store(&name);
}

void release_waiting_files()
{
    for (Held& each : waiting) {
        each.name.store(nullptr);
        each.target.store(nullptr);
        each.file.store(no_file);
    }
}

// Nothing here allocates: the waiting files are gathered on the stack, and
// the platform's flush, move, removal and close are async-signal-safe on
// POSIX. A removed file is closed at once: on Windows, a file marked for
// deletion goes when its last handle is closed, and so before the program
// ends, not later, when the system closes the ended program's handles.
void clean_up_held_files()
{
    if (const SystemName* name = written.name.load(); name != nullptr) {
        remove_own_file(name->c_str(), written.file.load());
        close_file(written.file.load());
    }
    SystemFile files[replacement_batch_size];
    std::size_t count = 0;
    while (count < replacement_batch_size && waiting[count].name.load() != nullptr) {
        files[count] = waiting[count].file.load();
        ++count;
    }
    if (count == 0) {
        return;
    }
    const bool flushed = !flush_all_to_disk(std::span<const SystemFile>(files, count));
    for (std::size_t place = 0; place < count; ++place) {
        const SystemName& name = *waiting[place].name.load();
        if (flushed) {
            close_and_replace(files[place], name, *waiting[place].target.load());
        } else {
            remove_own_file(name.c_str(), files[place]);
            close_file(files[place]);
        }
    }
}

} // namespace zema
