#include "file_io.h"
#include "interrupt.h"

#include <atomic>

namespace zema {

namespace {

// Read by the clean-up, which on POSIX runs in a signal handler and on
// Windows in a thread of the system's: lock-free atomics are safe for both.
struct Held {
    std::atomic<const SystemChar*> name{nullptr}; // null when nothing is held
    std::atomic<SystemFile> file{no_file};
};
static_assert(std::atomic<const SystemChar*>::is_always_lock_free);
static_assert(std::atomic<SystemFile>::is_always_lock_free);

Held held[2];

Held& held_in(CleanupSlot slot)
{
    return held[slot == CleanupSlot::entry ? 0 : 1];
}

} // namespace

void hold_file(CleanupSlot slot, const SystemName& name, SystemFile file)
{
    held_in(slot).file.store(file);
    held_in(slot).name.store(name.c_str());
}

void let_go_file(CleanupSlot slot)
{
    held_in(slot).name.store(nullptr);
    held_in(slot).file.store(no_file);
}

void remove_held_files()
{
    for (Held& each : held) {
        if (const SystemChar* name = each.name.load(); name != nullptr) {
            remove_own_file(name, each.file.load());
        }
    }
}

void close_held_files()
{
    for (Held& each : held) {
        if (each.name.load() != nullptr) {
            close_file(each.file.load());
        }
    }
}

} // namespace zema
