#include "interrupt.h"

#include <windows.h>

namespace zema {

namespace {

// The system calls the handler in a thread of its own while the run goes
// on; the lock keeps it out while the held files change, and it never lets
// the lock go. Initialised statically, so that a hold made before the
// clean-up starts finds it ready.
SRWLOCK held_files_lock = SRWLOCK_INIT;

// How many holds the run's thread has made; only that thread reads it.
int hold_depth = 0;

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&held_files_lock);
    clean_up_held_files();
    // Not ExitProcess: it would flush the C library's streams, whose locks
    // the run's thread may hold.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void start_interrupt_cleanup()
{
    static const bool started = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    (void)started;
}

InterruptsDeferred::InterruptsDeferred()
{
    if (hold_depth++ == 0) {
        AcquireSRWLockExclusive(&held_files_lock);
    }
}

InterruptsDeferred::~InterruptsDeferred()
{
    if (--hold_depth == 0) {
        ReleaseSRWLockExclusive(&held_files_lock);
    }
}

} // namespace zema
