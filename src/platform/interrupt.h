#pragma once

// An interrupted run leaves no file of its own half-written. On every
// POSIX signal that ends a program by default but the faults (SIGINT,
// SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGPIPE, the real-time signals and
// the rest; posix/interrupt.cpp lists them), and on Windows on Ctrl-C,
// Ctrl-Break and the console closing, the run removes the files it is
// writing at that moment, each only while its name still refers to it,
// then ends as the first of those interrupts ends a program: on POSIX
// killed by that signal, on Windows with STATUS_CONTROL_C_EXIT. On POSIX,
// SIGXFSZ is ignored, so that a file-size limit makes a write fail as a
// full disk does. A run killed outright (SIGKILL, a fault, power loss)
// cleans nothing: it may leave the one entry being written incomplete, or a
// temporary file. posix/interrupt.cpp
// and windows/interrupt.cpp implement this; held_files.cpp keeps the files
// for both.

#include "system_types.h"

namespace zema {

// Installed once, before the first output file; an interrupt that is
// ignored when the run starts (nohup's SIGHUP) stays ignored throughout.
void start_interrupt_cleanup();

// The run writes at most two files at a time: an entry's file under its own
// name, or a temporary file that replaces what has that name.
enum class CleanupSlot { entry, temporary };

// Changes to the held files are made while interrupts are held back, so
// that the clean-up never sees a file half-registered: an interrupt that
// comes while they are held acts when they are let go. The name must stay
// valid until the file is let go.
void hold_file(CleanupSlot slot, const SystemName& name, SystemFile file);
void let_go_file(CleanupSlot slot);

// Holds interrupts back while it lives. Holds nest: interrupts act once
// the outermost one goes.
class InterruptsHeldBack {
  public:
    InterruptsHeldBack();
    ~InterruptsHeldBack();
    InterruptsHeldBack(const InterruptsHeldBack&) = delete;
    InterruptsHeldBack& operator=(const InterruptsHeldBack&) = delete;
};

// For the platforms' clean-up: removes every file still held. Lock-free and
// async-signal-safe.
void remove_held_files();

// For the Windows clean-up, after remove_held_files: a file marked for
// deletion goes when its last handle is closed. Closing the held files
// removes them before the program ends, not later, when the system closes
// the ended program's handles.
void close_held_files();

} // namespace zema
