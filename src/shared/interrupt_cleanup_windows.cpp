// Interruption cleanup on Windows: a console control handler deletes the
// named temporary on Ctrl-C or Ctrl-Break, for the moments when it is not
// marked for deletion (see replacing_file_windows.cpp, which opens it so
// that it can be deleted while open). The mark covers every other end.
#include "shared/interrupt_cleanup.hpp"

#include <atomic>
#include <memory>

#include <windows.h>

namespace qoify {

namespace {

std::unique_ptr<wchar_t[]> wide_copy(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    auto copy = std::make_unique<wchar_t[]>(length > 0 ? static_cast<std::size_t>(length) : 1);
    copy[0] = L'\0';
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, copy.get(), length);
    }
    return copy;
}

// The path the handler removes, or null; complete before it is set.
std::atomic<const wchar_t*> pending_removal{nullptr};
std::unique_ptr<wchar_t[]> pending_storage;
static_assert(std::atomic<const wchar_t*>::is_always_lock_free);

// Runs on a thread of its own; returning FALSE lets the default handler
// end the process as usual.
BOOL WINAPI remove_on_console_interrupt(DWORD)
{
    if (const wchar_t* path = pending_removal.load()) {
        DeleteFileW(path);
    }
    return FALSE;
}

} // namespace

void install_interrupt_cleanup()
{
    SetConsoleCtrlHandler(remove_on_console_interrupt, TRUE);
}

void remove_on_interrupt(const std::string& name, int)
{
    keep_on_interrupt();
    pending_storage = wide_copy(name);
    pending_removal.store(pending_storage.get());
}

void keep_on_interrupt() noexcept
{
    pending_removal.store(nullptr);
}

struct interrupts_deferred::saved_mask {};

interrupts_deferred::interrupts_deferred() = default;
interrupts_deferred::~interrupts_deferred() = default;

} // namespace qoify
