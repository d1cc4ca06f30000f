// A fault-injection library for the output tests (Linux, LD_PRELOAD): it
// wraps the calls the replacing file makes and, as QOIFY_FAULTS asks (a
// comma-separated list), fails them, signals around them or logs them, so
// that the tests reach error numbers and signal timings on purpose rather
// than by luck.
//
//   no-tmpfile       opening an anonymous file fails with EOPNOTSUPP
//   plant-temporary  a file is planted under the first name created, just
//                    before it is created
//   term-at-create   SIGTERM is raised just before each creation
//   term-at-link     SIGTERM is raised just before each link
//   rename-busy      renames fail with EBUSY
//   tmpfile-eisdir   opening an anonymous file fails with EISDIR, as on
//                    kernels older than O_TMPFILE
//   close-created-fails  closing the last file created reports EIO
//   hup-while-installing  SIGHUP is raised as its handler is installed
//   folder-open-fails  opening a folder only to serve *at calls (O_PATH)
//                    fails with EACCES
//   swap-folder-once-open  once a folder is opened only to serve *at calls
//                    (the output's folder, by a path from the working
//                    folder), it is renamed to FOLDER.moved and an empty
//                    FOLDER made in its place
//   detach-folder-once-open  once a folder is opened only to serve *at
//                    calls, by a path from the working folder, the file
//                    system mounted there is detached (umount -l)
//   remove-folder-after-input  once the input (a name ending in .bmp,
//                    opened in its folder) is opened, it is unlinked and
//                    its folder removed
//   swap-input       just before the input (a name ending in .bmp, opened
//                    for reading in its folder) is opened, the entry
//                    "swapped.bmp" beside it is renamed over it, once
//   remove-folder-at-commit  just before the first link or rename into a
//                    folder, everything in that folder is removed, and the
//                    folder itself
//   swap-at-check    just before the output (a name ending in .qoi) is
//                    opened for writing without being created, the file
//                    "swapped.qoi" beside it is renamed over it
//   chown-owner-fails  changing a file's owner fails with EPERM; changing
//                    only its group works (root on NFS, an unmapped user)
//   slow-writes      each write past the standard descriptors waits 20 ms
//                    first, so that a conversion outlasts the time a test
//                    takes to see its output open and signal it
//   log-permissions  with log=PATH, each change of a file's access ACL
//                    ("acl") and of its mode ("chmod") is logged too
//   log=PATH         the loading, each creation and each link are appended
//                    to PATH ("loaded ./", "create FOLDER/NAME", "link
//                    FOLDER/NAME")
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool asked(const char* fault)
{
    const char* faults = std::getenv("QOIFY_FAULTS");
    return faults != nullptr && std::strstr(faults, fault) != nullptr;
}

std::string folder_of(int folder)
{
    if (folder == AT_FDCWD) {
        return ".";
    }
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
}

void log_event(const char* event, int folder, const char* name)
{
    const char* faults = std::getenv("QOIFY_FAULTS");
    const char* log = faults != nullptr ? std::strstr(faults, "log=") : nullptr;
    if (log == nullptr) {
        return;
    }
    std::string path(log + 4);
    path = path.substr(0, path.find(','));
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fprintf(file, "%s %s/%s\n", event, folder_of(folder).c_str(), name);
        std::fclose(file);
    }
}

// remove-folder-at-commit, once.
void remove_folder_if_asked(int folder)
{
    static bool removed = false;
    if (!removed && asked("remove-folder-at-commit")) {
        removed = true;
        std::error_code ignored;
        std::filesystem::remove_all(folder_of(folder), ignored);
    }
}

template <class Function>
Function next(const char* symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

using openat_function = int (*)(int, const char*, int, ...);

// The descriptor of the last file created, whose close close-created-fails fails.
int created_descriptor = -1;

int wrapped_openat(int folder, const char* name, int flags, mode_t mode)
{
    static const auto real = next<openat_function>("openat");
#if defined(O_TMPFILE)
    if ((flags & O_TMPFILE) == O_TMPFILE && asked("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && asked("tmpfile-eisdir")) {
        errno = EISDIR; // as kernels without O_TMPFILE answer
        return -1;
    }
#endif
#if defined(O_PATH)
    if ((flags & (O_PATH | O_DIRECTORY)) == (O_PATH | O_DIRECTORY) && asked("folder-open-fails")) {
        errno = EACCES;
        return -1;
    }
    if ((flags & (O_PATH | O_DIRECTORY)) == (O_PATH | O_DIRECTORY) && folder == AT_FDCWD &&
        asked("detach-folder-once-open")) {
        const int opened = real(folder, name, flags, mode);
        (void)::umount2(name, MNT_DETACH);
        return opened;
    }
    if ((flags & (O_PATH | O_DIRECTORY)) == (O_PATH | O_DIRECTORY) && folder == AT_FDCWD &&
        asked("swap-folder-once-open")) {
        const int opened = real(folder, name, flags, mode);
        const std::string moved = std::string(name) + ".moved";
        (void)::rename(name, moved.c_str());
        (void)::mkdir(name, 0755);
        return opened;
    }
#endif
    if ((flags & O_ACCMODE) == O_RDONLY && folder != AT_FDCWD && std::string(name).ends_with(".bmp") &&
        asked("remove-folder-after-input")) {
        const int opened = real(folder, name, flags, mode);
        const std::string path = folder_of(folder);
        (void)::unlinkat(folder, name, 0);
        (void)::rmdir(path.c_str());
        return opened;
    }
    if ((flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0 && folder != AT_FDCWD &&
        std::string(name).ends_with(".bmp") && asked("swap-input")) {
        static bool swapped_once = false;
        if (!swapped_once) {
            swapped_once = true;
            (void)::renameat(folder, "swapped.bmp", folder, name);
        }
    }
    if ((flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) == 0 && std::string(name).ends_with(".qoi") &&
        asked("swap-at-check")) {
        (void)::renameat(folder, "swapped.qoi", folder, name);
    }
    if ((flags & O_CREAT) != 0) {
        log_event("create", folder, name);
        static bool planted_once = false;
        if (asked("plant-temporary") && !planted_once) {
            planted_once = true;
            const int planted = real(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (planted >= 0) {
                (void)!::write(planted, "planted", 7);
                ::close(planted);
            }
        }
        if (asked("term-at-create")) {
            ::raise(SIGTERM);
        }
        const int created = real(folder, name, flags, mode);
        created_descriptor = created;
        return created;
    }
    return real(folder, name, flags, mode);
}

mode_t mode_argument(int flags, std::va_list arguments)
{
    bool has_mode = (flags & O_CREAT) != 0;
#if defined(O_TMPFILE)
    has_mode = has_mode || (flags & O_TMPFILE) == O_TMPFILE;
#endif
    return has_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

// Says that the library is loaded: a static binary ignores it.
__attribute__((constructor)) void announce_loading()
{
    log_event("loaded", AT_FDCWD, "");
}

extern "C" {

int openat(int folder, const char* name, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return wrapped_openat(folder, name, flags, mode);
}

// The same call under its large-file name.
int openat64(int folder, const char* name, int flags, ...) __attribute__((alias("openat")));

int open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return wrapped_openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int linkat(int old_folder, const char* old_name, int new_folder, const char* new_name, int flags)
{
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    log_event("link", new_folder, new_name);
    remove_folder_if_asked(new_folder);
    if (asked("term-at-link")) {
        ::raise(SIGTERM);
    }
    return real(old_folder, old_name, new_folder, new_name, flags);
}

// hup-while-installing: a SIGHUP arrives just after a handler for it is
// installed, before the program could put back an ignored disposition.
int sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous)
{
    using sigaction_function = int (*)(int, const struct sigaction*, struct sigaction*);
    static const auto real = next<sigaction_function>("sigaction");
    const int installed = real(signal_number, action, previous);
    if (installed == 0 && signal_number == SIGHUP && action != nullptr && action->sa_handler != SIG_IGN &&
        action->sa_handler != SIG_DFL && asked("hup-while-installing")) {
        ::raise(SIGHUP);
    }
    return installed;
}

// close-created-fails: the created file is closed, but the call reports
// EIO, as a remote file system does for a late write error.
int close(int descriptor)
{
    static const auto real = next<int (*)(int)>("close");
    const int closed = real(descriptor);
    if (descriptor >= 0 && descriptor == created_descriptor && asked("close-created-fails")) {
        created_descriptor = -1;
        errno = EIO;
        return -1;
    }
    return closed;
}

int fchown(int descriptor, uid_t owner, gid_t group)
{
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    if (owner != static_cast<uid_t>(-1) && asked("chown-owner-fails")) {
        errno = EPERM;
        return -1;
    }
    return real(descriptor, owner, group);
}

int fchmod(int descriptor, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    if (asked("log-permissions")) {
        log_event("chmod", AT_FDCWD, "");
    }
    return real(descriptor, mode);
}

int fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags)
{
    static const auto real = next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (asked("log-permissions") && std::strcmp(name, "system.posix_acl_access") == 0) {
        log_event("acl", AT_FDCWD, "");
    }
    return real(descriptor, name, value, size, flags);
}

int fremovexattr(int descriptor, const char* name)
{
    static const auto real = next<int (*)(int, const char*)>("fremovexattr");
    if (asked("log-permissions") && std::strcmp(name, "system.posix_acl_access") == 0) {
        log_event("acl", AT_FDCWD, "");
    }
    return real(descriptor, name);
}

ssize_t write(int descriptor, const void* data, size_t size)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (descriptor > 2 && asked("slow-writes")) {
        ::usleep(20'000); // a signal ends the wait early, as it would the write
    }
    return real(descriptor, data, size);
}

int renameat(int old_folder, const char* old_name, int new_folder, const char* new_name)
{
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    remove_folder_if_asked(new_folder);
    if (asked("rename-busy")) {
        errno = EBUSY;
        return -1;
    }
    return real(old_folder, old_name, new_folder, new_name);
}

} // extern "C"
