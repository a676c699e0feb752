#include "interrupt.h"

#include <atomic>
#include <iterator>
#include <signal.h>
#include <unistd.h>

namespace zema {

namespace {

// The signals that end a program by default and that a user or the system
// sends to stop it: Ctrl-C, kill, the terminal hanging up, Ctrl-\ and the
// CPU time limit. SIGXFSZ is not among them: it is ignored, so that a file
// that reaches the size limit is a failed write like any other.
constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

// How many holds the run's thread has made; the handler only reads it.
std::atomic<int> hold_depth{0};
// The first signal that came while interrupts were held back; the later
// ones are dropped.
std::atomic<int> waiting_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

sigset_t cleaned_set()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : cleaned_signals) {
        sigaddset(&signals, signal_number);
    }
    return signals;
}

// Async-signal-safe throughout. Every cleaned signal is blocked first, so
// that no second one cuts the clean-up short or ends the run in place of
// this one: raised again with its default action, this signal ends the
// process once it alone is unblocked.
[[noreturn]] void end_by_signal(int signal_number)
{
    const sigset_t all_cleaned = cleaned_set();
    sigprocmask(SIG_BLOCK, &all_cleaned, nullptr);
    remove_held_files();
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
    if (hold_depth.load() > 0) {
        int none = 0;
        waiting_signal.compare_exchange_strong(none, signal_number);
        return;
    }
    end_by_signal(signal_number);
}

} // namespace

// Every disposition is read before any is changed, and a signal that is
// ignored (nohup's SIGHUP) is never given the handler, not for an instant.
// While one of the signals is handled the others wait, so that the clean-up
// runs once.
void start_interrupt_cleanup()
{
    static const bool started = [] {
        bool ignored[std::size(cleaned_signals)] = {};
        for (std::size_t i = 0; i < std::size(cleaned_signals); ++i) {
            struct sigaction before {};
            ignored[i] = sigaction(cleaned_signals[i], nullptr, &before) != 0 ||
                         before.sa_handler == SIG_IGN;
        }
        struct sigaction action {};
        action.sa_handler = on_signal;
        action.sa_flags = SA_RESTART;
        action.sa_mask = cleaned_set();
        for (std::size_t i = 0; i < std::size(cleaned_signals); ++i) {
            if (!ignored[i]) {
                sigaction(cleaned_signals[i], &action, nullptr);
            }
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, nullptr);
        return true;
    }();
    (void)started;
}

InterruptsHeldBack::InterruptsHeldBack()
{
    hold_depth.fetch_add(1);
}

InterruptsHeldBack::~InterruptsHeldBack()
{
    if (hold_depth.fetch_sub(1) == 1) {
        if (const int signal_number = waiting_signal.load(); signal_number != 0) {
            end_by_signal(signal_number);
        }
    }
}

} // namespace zema
