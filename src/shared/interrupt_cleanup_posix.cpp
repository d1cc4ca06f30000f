// Interruption cleanup on POSIX systems: signal handlers that remove the
// named temporary through its folder's descriptor.
#include "shared/interrupt_cleanup.hpp"

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace qoify {

namespace {

// The name the handler removes, or null, and the folder it is in. The
// handler only reads them; they are complete before the name is set.
std::atomic<const char*> pending_removal{nullptr};
std::atomic<int> pending_folder{AT_FDCWD};
std::unique_ptr<char[]> pending_storage;
static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Every signal that can be caught and whose default action ends the
// process (signal(7)), the faults and the real-time signals included.
// SIGXFSZ is ignored instead, see install_interrupt_cleanup.
std::vector<int> interrupt_signals()
{
    std::vector<int> signals{SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,
                             SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE,
                             SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS};
#if defined(SIGSTKFLT)
    signals.push_back(SIGSTKFLT);
#endif
#if defined(SIGIO)
    signals.push_back(SIGIO);
#endif
#if defined(SIGPWR)
    signals.push_back(SIGPWR);
#endif
#if defined(SIGLOST)
    signals.push_back(SIGLOST);
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        signals.push_back(signal_number);
    }
#endif
    return signals;
}

const std::vector<int>& handled_signals()
{
    static const std::vector<int> signals = interrupt_signals();
    return signals;
}

sigset_t interrupt_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : handled_signals()) {
        sigaddset(&set, signal_number);
    }
    return set;
}

extern "C" void remove_and_end_by_signal(int signal_number)
{
    if (const char* name = pending_removal.load()) {
        ::unlinkat(pending_folder.load(), name, 0);
    }
    // The signal stays blocked until this handler returns; it is then
    // delivered again with its default action, which ends the process (a
    // fault recurs at the same instruction, and also ends it).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

} // namespace

void install_interrupt_cleanup()
{
    struct sigaction action {};
    action.sa_handler = remove_and_end_by_signal;
    action.sa_mask = interrupt_signal_set(); // one removal at a time
    // One call a signal (a start-up cost paid on every run): installed,
    // then put back in the rare case that it was ignored. The signals are
    // held back meanwhile, and one that arrives for an ignored signal is
    // discarded when it is ignored again.
    const interrupts_deferred deferred;
    for (int signal_number : handled_signals()) {
        struct sigaction previous {};
        if (::sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            ::sigaction(signal_number, &previous, nullptr);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void remove_on_interrupt(const std::string& name, int folder_descriptor)
{
    keep_on_interrupt();
    auto copy = std::make_unique<char[]>(name.size() + 1);
    name.copy(copy.get(), name.size());
    copy[name.size()] = '\0';
    pending_storage = std::move(copy);
    pending_folder.store(folder_descriptor);
    pending_removal.store(pending_storage.get());
}

void keep_on_interrupt() noexcept
{
    pending_removal.store(nullptr);
    // Freed only when the next name replaces it or the process ends: a
    // handler that already read the pointer may still be using it.
}

struct interrupts_deferred::saved_mask {
    sigset_t signals{};
};

interrupts_deferred::interrupts_deferred() : saved_(std::make_unique<saved_mask>())
{
    const sigset_t deferred = interrupt_signal_set();
    ::sigprocmask(SIG_BLOCK, &deferred, &saved_->signals);
}

interrupts_deferred::~interrupts_deferred()
{
    ::sigprocmask(SIG_SETMASK, &saved_->signals, nullptr);
}

} // namespace qoify
