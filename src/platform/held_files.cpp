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
Held waiting[waiting_places];
// Where the oldest waiting file is: the clean-up moves them in the order
// of their places from there, round to it again.
std::atomic<std::size_t> oldest_place{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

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

void release_waiting_files(std::size_t first_place, std::size_t count)
{
    for (std::size_t place = first_place; place < first_place + count; ++place) {
        waiting[place].name.store(nullptr);
        waiting[place].target.store(nullptr);
        waiting[place].file.store(no_file);
    }
}

void set_oldest_waiting_place(std::size_t place)
{
    oldest_place.store(place);
}

// Nothing here allocates: the waiting files are gathered on the stack, and
// the platform's flush, move, removal and close are async-signal-safe on
// POSIX. A flush that the run's flushing thread makes meanwhile is made
// again here, for every waiting file. A removed file is closed at once: on
// Windows, a file marked for deletion goes when its last handle is closed,
// and so before the program ends, not later, when the system closes the
// ended program's handles.
void clean_up_held_files()
{
    if (const SystemName* name = written.name.load(); name != nullptr) {
        remove_own_file(name->c_str(), written.file.load());
        close_file(written.file.load());
    }
    std::size_t places[waiting_places];
    SystemFile files[waiting_places];
    std::size_t count = 0;
    const std::size_t oldest = oldest_place.load();
    for (std::size_t step = 0; step < waiting_places; ++step) {
        const std::size_t place = (oldest + step) % waiting_places;
        if (waiting[place].name.load() != nullptr) {
            places[count] = place;
            files[count] = waiting[place].file.load();
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    const bool flushed = !flush_all_to_disk(std::span<const SystemFile>(files, count));
    for (std::size_t at = 0; at < count; ++at) {
        const Held& held = waiting[places[at]];
        const SystemName& name = *held.name.load();
        if (flushed) {
            close_and_replace(files[at], name, *held.target.load());
        } else {
            remove_own_file(name.c_str(), files[at]);
            close_file(files[at]);
        }
    }
}

} // namespace zema
