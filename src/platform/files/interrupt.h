#pragma once

// An interrupted run leaves no file of its own half-written. On every
// POSIX signal that ends a program by default but the faults (SIGINT,
// SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, the real-time signals and
// the rest; posix/interrupt.cpp lists them), and on Windows on Ctrl-C,
// Ctrl-Break and the console closing, the run removes the file it is
// writing at that moment, only while its name still refers to it, flushes
// the complete replacements that wait and moves them into place, then ends
// as the first of those interrupts ends a program: on POSIX killed by that
// signal, on Windows with STATUS_CONTROL_C_EXIT. On POSIX, SIGXFSZ is
// ignored, so that a file-size limit makes a write fail as a full disk
// does. A run killed outright (SIGKILL, a fault, power loss) cleans
// nothing: it may leave the one entry being written incomplete, and the
// temporary files that wait. posix/interrupt.cpp and windows/interrupt.cpp
// implement this; held_files.cpp keeps the files for both.

#include "system_types.h"

#include <cstddef>

namespace zema {

// Installed once, before the first output file; an interrupt that is
// ignored when the run starts (nohup's SIGHUP) stays ignored throughout.
void start_interrupt_cleanup();

// What the run holds at a time: the one file it is writing, an entry's
// file under its own name or a temporary file, which the clean-up removes;
// and up to waiting_places complete temporary files, still open, that wait
// to be moved over their entries' names, which the clean-up flushes to the
// disk with one flush and moves in the order of their places, from the
// oldest one's round to it again, or removes when that flush fails. Changes
// are made with interrupts deferred, so that the clean-up never sees a file
// half-registered. The names must stay as they are until their file is
// released.
void hold_written_file(const SystemName& name, SystemFile file);
void release_written_file();
// place: below waiting_places.
void hold_waiting_file(std::size_t place, const SystemName& name, const SystemName& target,
                       SystemFile file);
void release_waiting_files(std::size_t first_place, std::size_t count);
void set_oldest_waiting_place(std::size_t place);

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
// then flushes and moves the waiting files. Lock-free, and
// async-signal-safe on POSIX.
void clean_up_held_files();

} // namespace zema
