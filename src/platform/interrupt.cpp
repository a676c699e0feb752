#include "interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <signal.h>
#include <unistd.h>
#endif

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

Held& slot(HeldFile which)
{
    return held[which == HeldFile::entry ? 0 : 1];
}

void remove_held_files()
{
    for (Held& each : held) {
        if (const SystemChar* name = each.name.load(); name != nullptr) {
            remove_own_file(name, each.file.load());
        }
    }
}

} // namespace

void hold_file(HeldFile which, const SystemName& name, SystemFile file)
{
    slot(which).file.store(file);
    slot(which).name.store(name.c_str());
}

void let_go_file(HeldFile which)
{
    slot(which).name.store(nullptr);
    slot(which).file.store(no_file);
}

#ifdef _WIN32

namespace {

// The system calls the handler in a thread of its own while the run goes
// on; the lock keeps it out while the held files change, and it never lets
// the lock go.
CRITICAL_SECTION held_files_lock;

BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    EnterCriticalSection(&held_files_lock);
    remove_held_files();
    // Not ExitProcess: it would flush the C library's streams, whose locks
    // the run's thread may hold.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void start_interrupt_cleanup()
{
    static const bool started = [] {
        InitializeCriticalSection(&held_files_lock);
        SetConsoleCtrlHandler(on_console_event, TRUE);
        return true;
    }();
    (void)started;
}

InterruptsHeldBack::InterruptsHeldBack()
{
    EnterCriticalSection(&held_files_lock);
}

InterruptsHeldBack::~InterruptsHeldBack()
{
    LeaveCriticalSection(&held_files_lock);
}

#else

namespace {

constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<bool> held_back{false};
std::atomic<int> waiting_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Async-signal-safe throughout. In the handler the signal is blocked:
// raised again with its default action, it ends the process once unblocked.
[[noreturn]] void end_by_signal(int signal_number)
{
    remove_held_files();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal_number);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    _exit(128 + signal_number);
}

extern "C" void on_signal(int signal_number)
{
    if (held_back.load()) {
        waiting_signal.store(signal_number);
        return;
    }
    end_by_signal(signal_number);
}

} // namespace

// While one of the signals is handled the others wait, so that the clean-up
// runs once.
void start_interrupt_cleanup()
{
    static const bool started = [] {
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal_number : cleaned_signals) {
            sigaddset(&action.sa_mask, signal_number);
        }
        for (const int signal_number : cleaned_signals) {
            struct sigaction before {};
            if (sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
                sigaction(signal_number, &before, nullptr);
            }
        }
        return true;
    }();
    (void)started;
}

InterruptsHeldBack::InterruptsHeldBack()
{
    held_back.store(true);
}

InterruptsHeldBack::~InterruptsHeldBack()
{
    held_back.store(false);
    if (const int signal_number = waiting_signal.load(); signal_number != 0) {
        end_by_signal(signal_number);
    }
}

#endif

} // namespace zema
