#include "shared/interrupt_cleanup.hpp"

#include <atomic>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace qoify {

namespace {

#if defined(_WIN32)
using native_char = wchar_t;

std::unique_ptr<native_char[]> native_copy(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    auto copy = std::make_unique<native_char[]>(length > 0 ? static_cast<std::size_t>(length) : 1);
    copy[0] = L'\0';
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, copy.get(), length);
    }
    return copy;
}
#else
using native_char = char;

std::unique_ptr<native_char[]> native_copy(const std::string& path)
{
    auto copy = std::make_unique<native_char[]>(path.size() + 1);
    path.copy(copy.get(), path.size());
    copy[path.size()] = '\0';
    return copy;
}
#endif

// The name the handler removes, or null. The handler only reads the
// pointer and the characters behind it; they are complete before it is set.
std::atomic<const native_char*> pending_removal{nullptr};
std::unique_ptr<native_char[]> pending_storage;
static_assert(std::atomic<const native_char*>::is_always_lock_free);

#if defined(_WIN32)
// Runs on a thread of its own. The temporary is opened with delete sharing,
// so it can be removed while the main thread still writes it; returning
// FALSE lets the default handler end the process as usual.
BOOL WINAPI remove_on_console_interrupt(DWORD)
{
    if (const wchar_t* path = pending_removal.load()) {
        DeleteFileW(path);
    }
    return FALSE;
}
#else
// Every signal that can be caught and whose default action ends the
// process. (SIGXFSZ is ignored instead, see install_interrupt_cleanup.)
constexpr int interrupt_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGPIPE, SIGQUIT,
                                     SIGALRM, SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF,
                                     SIGXCPU};

extern "C" void remove_and_end_by_signal(int signal_number)
{
    if (const char* path = pending_removal.load()) {
        ::unlink(path);
    }
    // The signal stays blocked until this handler returns; it is then
    // delivered again with its default action, which ends the process.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}
#endif

#if !defined(_WIN32)
sigset_t interrupt_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : interrupt_signals) {
        sigaddset(&set, signal_number);
    }
    return set;
}
#endif

} // namespace

void install_interrupt_cleanup()
{
#if defined(_WIN32)
    SetConsoleCtrlHandler(remove_on_console_interrupt, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = remove_and_end_by_signal;
    action.sa_mask = interrupt_signal_set(); // one removal at a time
    for (int signal_number : interrupt_signals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void remove_on_interrupt(const std::string& path)
{
    keep_on_interrupt();
    pending_storage = native_copy(path);
    pending_removal.store(pending_storage.get());
}

void keep_on_interrupt() noexcept
{
    pending_removal.store(nullptr);
    // Freed only when the next name replaces it or the process ends: a
    // handler that already read the pointer may still be using it.
}

#if defined(_WIN32)
interrupts_deferred::interrupts_deferred() = default;
interrupts_deferred::~interrupts_deferred() = default;
#else
interrupts_deferred::interrupts_deferred() : saved_mask_{}
{
    const sigset_t deferred = interrupt_signal_set();
    ::sigprocmask(SIG_BLOCK, &deferred, &saved_mask_);
}

interrupts_deferred::~interrupts_deferred()
{
    ::sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}
#endif

} // namespace qoify
