#pragma once

// An interrupted run leaves no file of its own half-written. On every
// POSIX signal that ends a program by default but the faults (SIGINT,
// SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, the real-time signals and
// the rest; posix/interrupt.cpp lists them), and on Windows on Ctrl-C,
// Ctrl-Break and the console closing, the run removes the file it is
// writing at that moment, only while its name still refers to it, flushes
// the complete replacements that wait and moves them into place, flushes
// the folder, so that a power loss afterwards leaves what it left, then ends
// as the first of those interrupts ends a program: on POSIX killed by that
// signal, on Windows with STATUS_CONTROL_C_EXIT. On POSIX, SIGXFSZ is
// ignored, so that a file-size limit makes a write fail as a full disk
// does. A run killed outright (SIGKILL, a fault, power loss) cleans
// nothing: it may leave the one entry being written incomplete, and the
// temporary files that wait. posix/interrupt.cpp and windows/interrupt.cpp
// implement this; clean_up_registry.cpp keeps the files for both.

#include "system_types.h"

#include <cstddef>
#include <span>

namespace zema {

// Installed once, before the first output file; an interrupt that is
// ignored when the run starts (nohup's SIGHUP) stays ignored throughout.
void start_interrupt_cleanup();

// A complete temporary file, still open, whose rename over its target
// waits for the flush that covers its batch.
struct PendingRename {
    SystemName temporary;
    SystemName target;
    SystemFile file = no_file; // no_file: the slot holds no pending rename
};

// The most pending renames that the clean-up flushes at once.
inline constexpr std::size_t most_pending_renames = 256;

// What the run holds at a time, registered for clean-up: the one file it
// is writing, an entry's file under its own name or a temporary file, which
// the clean-up removes; and the slots of the pending renames, whose files
// the clean-up flushes with one flush and renames in the slots' order, or
// removes when that flush fails. Changes are made with interrupts deferred,
// so that the clean-up never sees one half made. The name and the slots
// must stay where they are while they are registered.
void register_written_file(const SystemName& name, SystemFile file);
void release_written_file();
// Once: at most most_pending_renames slots.
void register_pending_renames(std::span<const PendingRename> slots);

// Defers interrupts while it lives; an interrupt that comes meanwhile acts
// once the outermost of nested ones goes.
class InterruptsDeferred {
  public:
    InterruptsDeferred();
    ~InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

// For the platforms' clean-up: removes and closes the file being written,
// then flushes the pending renames' files and makes the renames, then, while
// the run's files are registered, flushes the folder. Lock-free, and
// async-signal-safe on POSIX.
void clean_up_registered_files();

} // namespace zema
