#include "interrupt.h"

#include <atomic>
#include <signal.h>
#include <unistd.h>

namespace zema {

namespace {

constexpr int cleaned_signals[] = {SIGINT, SIGTERM, SIGHUP};

// How many holds the run's thread has made; the handler only reads it.
std::atomic<int> hold_depth{0};
std::atomic<int> waiting_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe throughout. In the handler the signal is blocked:
// raised again with its default action, it ends the process once unblocked.
[[noreturn]] void end_by_signal(int signal_number)
{
    remove_held_files();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal_number);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    _exit(128 + signal_number);
}

extern "C" void on_signal(int signal_number)
{
    if (hold_depth.load() > 0) {
        waiting_signal.store(signal_number);
        return;
    }
    end_by_signal(signal_number);
}

} // namespace

// While one of the signals is handled the others wait, so that the clean-up
// runs once. A signal that is ignored is left as it is.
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
            if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
                sigaction(signal_number, &action, nullptr);
            }
        }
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
