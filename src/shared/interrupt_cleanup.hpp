// Removing a named temporary output when the process is interrupted: any
// signal whose default action ends the process and that can be caught
// (Ctrl-C, a hang-up, a termination request, a broken pipe, a timer, a
// fault, a real-time signal, ...) first removes it, so that a half-written
// temporary does not outlive the run; the process then ends by the same
// signal, with its default action (a core dump where that is the default).
// On Windows a console control handler does the same for Ctrl-C and
// Ctrl-Break. One file per system: interrupt_cleanup_posix.cpp and
// interrupt_cleanup_windows.cpp.
#pragma once

#include <memory>
#include <string>

namespace qoify {

// Installs the handlers, once, before any file is created. Signals that the
// process was started with ignored stay ignored (nohup, background jobs).
// A file-size limit makes writes fail with EFBIG instead of killing the
// process, so that it is reported as any failed write and cleans up.
void install_interrupt_cleanup();

// From now on an interruption removes `name`, then ends the process by the
// same signal, so that the parent sees the usual status. On POSIX `name` is
// relative to the open folder `folder_descriptor`, so that a folder renamed
// meanwhile is still cleaned; on Windows it is a whole path and the
// descriptor is unused. The name is copied here, so the handler needs no
// allocation.
void remove_on_interrupt(const std::string& name, int folder_descriptor);

// The file is no longer ours to remove: it was renamed into place or removed.
void keep_on_interrupt() noexcept;

// Holds interruptions back while it lives, so that creating the temporary
// and naming it for removal happen as one step (a no-op on Windows).
class interrupts_deferred {
public:
    interrupts_deferred();
    ~interrupts_deferred();
    interrupts_deferred(const interrupts_deferred&) = delete;
    interrupts_deferred& operator=(const interrupts_deferred&) = delete;

private:
    struct saved_mask; // the signal mask to restore (POSIX)
    std::unique_ptr<saved_mask> saved_;
};

} // namespace qoify
