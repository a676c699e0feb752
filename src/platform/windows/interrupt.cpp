#include "interrupt.h"

#include <windows.h>

namespace zema {

namespace {

// The system calls the handler in a thread of its own while the run goes
// on; the lock keeps it out while the registered files change, and it never lets
// the lock go. Initialised statically, so that a deferral made before the
// clean-up starts finds it ready.
SRWLOCK registry_lock = SRWLOCK_INIT;

// How many deferrals of the run's thread are open; only that thread reads it.
int deferral_depth = 0;

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&registry_lock);
    clean_up_registered_files();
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
    if (deferral_depth++ == 0) {
        AcquireSRWLockExclusive(&registry_lock);
    }
}

InterruptsDeferred::~InterruptsDeferred()
{
    if (--deferral_depth == 0) {
        ReleaseSRWLockExclusive(&registry_lock);
    }
}

} // namespace zema
