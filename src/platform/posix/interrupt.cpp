#include "interrupt.h"

#include <atomic>
#include <signal.h>
#include <unistd.h>

namespace zema {

namespace {

// Every signal whose default action ends the program and that a user, a
// timer or the system may send: Ctrl-C, kill, the terminal hanging up,
// Ctrl-\, the CPU time limit, timeout's and other programs' signals, the
// timers, a power failure, asynchronous I/O, and the real-time signals
// (numbered from SIGRTMIN at run time, as the C library keeps the first ones
// for itself). SIGPIPE is among them: standard output's pipe closed by its
// reader still ends the run by SIGPIPE, and a SIGPIPE that the run ignores
// from the start still makes that write fail (EPIPE, status 4). SIGXFSZ is
// not: it is ignored, so that a file that reaches the size limit is a failed
// write like any other. The faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGSYS, SIGABRT) keep their default action: raised by a fault of
// the program, they come from memory that can no longer be trusted, and a
// clean-up that removed files by the names registered there could remove the
// user's; sent on purpose, they ask for the core dump that shows the
// program as it was. Like SIGKILL, they may leave the one file being
// written.
constexpr int standard_signals[] = {
    SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGXCPU, SIGUSR1,
    SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPIPE,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Filled once, before any handler is set, and only read afterwards.
sigset_t cleaned_set;

void fill_cleaned_set()
{
    sigemptyset(&cleaned_set);
    for (const int signal_number : standard_signals) {
        sigaddset(&cleaned_set, signal_number);
    }
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&cleaned_set, signal_number);
    }
}

// How many deferrals of the run's thread are open; the handler only reads it.
std::atomic<int> deferral_depth{0};
// The first signal that came while interrupts were deferred; the later
// ones are dropped.
std::atomic<int> waiting_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe throughout. Every cleaned signal is blocked first, so
// that no second one cuts the clean-up short or ends the run in place of
// this one: raised again with its default action, this signal ends the
// process once it alone is unblocked.
[[noreturn]] void end_by_signal(int signal_number)
{
    sigprocmask(SIG_BLOCK, &cleaned_set, nullptr);
    clean_up_registered_files();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    sigset_t this_one;
    sigemptyset(&this_one);
    sigaddset(&this_one, signal_number);
    sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
    _exit(128 + signal_number);
}

extern "C" void on_signal(int signal_number)
{
    if (deferral_depth.load() > 0) {
        int none = 0;
        waiting_signal.compare_exchange_strong(none, signal_number);
        return;
    }
    end_by_signal(signal_number);
}

} // namespace

// The handler goes only where the default action is in force: a signal
// that is ignored (nohup's SIGHUP) or that a library handles already (a
// profiler's SIGPROF) gets its own action back at once. The signals are
// blocked meanwhile, so that none meets the handler before that, and an
// ignored one that came is discarded as its SIG_IGN is put back. While one
// of the signals is handled the others wait, so that the clean-up runs once.
void start_interrupt_cleanup()
{
    static const bool started = [] {
        fill_cleaned_set();
        sigset_t before_mask;
        sigprocmask(SIG_BLOCK, &cleaned_set, &before_mask);
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        action.sa_mask = cleaned_set;
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            struct sigaction before {};
            if (sigismember(&cleaned_set, signal_number) == 1 &&
                sigaction(signal_number, &action, &before) == 0 &&
                ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL)) {
                sigaction(signal_number, &before, nullptr);
            }
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
        sigprocmask(SIG_SETMASK, &before_mask, nullptr);
        return true;
    }();
    (void)started;
}

InterruptsDeferred::InterruptsDeferred()
{
    deferral_depth.fetch_add(1);
}

InterruptsDeferred::~InterruptsDeferred()
{
    if (deferral_depth.fetch_sub(1) == 1) {
        if (const int signal_number = waiting_signal.load(); signal_number != 0) {
            end_by_signal(signal_number);
        }
    }
}

} // namespace zema
