// The replacing file on POSIX systems: an anonymous file (Linux's
// O_TMPFILE) named only at commit, or, where that is refused, a hidden
// temporary created owner-only and removed on interruption.
#include "shared/replacing_file.hpp"

#include "shared/failure.hpp"
#include "shared/interrupt_cleanup.hpp"
#include "shared/temporary_name.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qoify {

namespace {

bool named_temporaries_only = false;

enum class write_method {
    anonymous,       // O_TMPFILE, linked to a name at commit
    named_temporary, // a hidden name beside the destination, renamed at commit
    direct,          // a FIFO or a character device, written into
};

// The permission bits (set-id and sticky bits included), owner and group
// the finished file is given.
struct file_access {
    mode_t mode = 0;
    std::optional<uid_t> owner = {};
    std::optional<gid_t> group = {};
};

std::string cannot_open_message(const std::string& name)
{
    return "Cannot open file `" + name + "' in mode `wb'";
}

[[noreturn]] void raise_cannot_open(const std::string& name, int error_number)
{
    raise_file_failure(cannot_open_message(name), error_number);
}

std::string folder_of(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

mode_t current_umask() noexcept
{
    // One thread: reading the mask by setting it is safe here.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

int open_descriptor(const char* path, int flags, mode_t mode = 0) noexcept
{
    int descriptor = -1;
    do {
        descriptor = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

std::string temporary_name_in(const std::string& folder)
{
    return folder + "/" + random_temporary_name();
}

} // namespace

struct replacing_file::state {
    std::string destination;
    std::string folder;
    write_method method = write_method::named_temporary;
    int descriptor = -1;
    bool destination_exists = false;
    std::string temporary_name; // the named temporary, while it exists
    file_access access;

    void inspect_destination();
    void check_replaceable(const struct stat& existing) const;
    void probe_writable() const;
    void open_direct(const struct stat& existing);
    void create_anonymous();
    void create_named_temporary();
    void give_access() const noexcept;
    void commit_anonymous();
    void commit_named_temporary();
    void link_to_unique_name_and_replace();
};

// Decides the write method from what has the name now. Nothing is ever
// opened through a symbolic link.
void replacing_file::state::inspect_destination()
{
    struct stat existing {};
    if (::lstat(destination.c_str(), &existing) != 0) {
        if (errno != ENOENT) {
            // The name cannot be looked up (too long, say): nothing can be
            // written under it.
            raise_cannot_open(destination, errno);
        }
        access.mode = 0666 & ~current_umask();
        return;
    }
    destination_exists = true;
    const mode_t type = existing.st_mode & S_IFMT;
    if (type == S_IFIFO || type == S_IFCHR) {
        open_direct(existing);
        return;
    }
    if (type == S_IFDIR) {
        raise_cannot_open(destination, EISDIR);
    }
    if (type == S_IFBLK) {
        throw failure(failure_kind::file, "Cannot write file `" + destination + "': it is a block device");
    }
    if (type == S_IFSOCK) {
        throw failure(failure_kind::file, "Cannot write file `" + destination + "': it is a socket");
    }
    check_replaceable(existing);
    if (type == S_IFREG) {
        probe_writable();
        // A private output stays private.
        access = {existing.st_mode & 07777, existing.st_uid, existing.st_gid};
    } else {
        access.mode = 0666 & ~current_umask(); // a link gives way to a new file
    }
}

// In a folder with the sticky bit (like /tmp) only the owner of an entry,
// of the folder, or a privileged user may replace it: found now rather than
// after the whole image is converted.
void replacing_file::state::check_replaceable(const struct stat& existing) const
{
    struct stat folder_status {};
    if (::stat(folder.c_str(), &folder_status) != 0 || (folder_status.st_mode & S_ISVTX) == 0) {
        return;
    }
    const uid_t user = ::geteuid();
    if (user != 0 && existing.st_uid != user && folder_status.st_uid != user) {
        raise_file_failure("Cannot replace file `" + destination + "'", EPERM);
    }
}

// Replacing by rename would also replace a file the user may not write. A
// file opened for writing without truncation is left unchanged, and the
// open fails exactly where writing would: no permission, a read-only file
// system, an append-only or immutable file.
void replacing_file::state::probe_writable() const
{
    const int probe = open_descriptor(destination.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (probe < 0) {
        raise_cannot_open(destination, errno);
    }
    ::close(probe);
}

// A FIFO waits here for its reader, as any writer would. The entry is
// checked again once open, in case it was swapped meanwhile.
void replacing_file::state::open_direct(const struct stat& existing)
{
    method = write_method::direct;
    descriptor = open_descriptor(destination.c_str(), O_WRONLY | O_NOFOLLOW);
    if (descriptor < 0) {
        raise_cannot_open(destination, errno);
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || (opened.st_mode & S_IFMT) != (existing.st_mode & S_IFMT)) {
        raise_cannot_open(destination, EAGAIN);
    }
}

void replacing_file::state::create_anonymous()
{
#if defined(O_TMPFILE)
    descriptor = open_descriptor(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (descriptor >= 0) {
        method = write_method::anonymous;
        return;
    }
    // Kernels without O_TMPFILE see a directory opened for writing
    // (EISDIR); file systems without it refuse the operation.
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
        raise_file_failure("Cannot create a file in the folder of `" + destination + "'", errno);
    }
#endif
    create_named_temporary();
}

// Created owner-only, so that nobody else can open it before it is
// complete, and named for removal at once, with interruptions held back
// so that both happen as one step.
void replacing_file::state::create_named_temporary()
{
    method = write_method::named_temporary;
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = temporary_name_in(folder);
        const interrupts_deferred deferred;
        descriptor = open_descriptor(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (descriptor >= 0) {
            temporary_name = name;
            remove_on_interrupt(temporary_name);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    raise_file_failure("Cannot create a file in the folder of `" + destination + "'", errno);
}

// Set after the data is written: writing clears the set-id bits, and a
// change of owner does too, so the owner goes first. Where the owner cannot
// be given, the group may still be. Best effort: a file system without
// permissions keeps its own.
void replacing_file::state::give_access() const noexcept
{
    if (access.owner && access.group && ::fchown(descriptor, *access.owner, *access.group) != 0) {
        (void)::fchown(descriptor, static_cast<uid_t>(-1), *access.group);
    }
    (void)::fchmod(descriptor, access.mode);
}

namespace {

// Gives an anonymous file a name: through /proc, or, without it, by the
// descriptor itself (which needs privilege). Returns 0 or the error number.
int link_anonymous(int descriptor, const std::string& name) noexcept
{
    const std::string proc_path = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int proc_error = errno;
#if defined(AT_EMPTY_PATH)
    if (proc_error == ENOENT && ::linkat(descriptor, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
#endif
    return proc_error;
}

} // namespace

void replacing_file::state::commit_anonymous()
{
    give_access();
    // A new output is linked straight to its name; an existing one is
    // replaced by a rename, which takes a name of its own first.
    const int error = destination_exists ? EEXIST : link_anonymous(descriptor, destination);
    if (error == EEXIST) {
        link_to_unique_name_and_replace();
    } else if (error != 0) {
        raise_file_failure("Could not create file `" + destination + "'", error);
    }
    const int descriptor_to_close = descriptor;
    descriptor = -1;
    if (::close(descriptor_to_close) != 0) {
        raise_file_failure("Could not close file `" + destination + "'", errno);
    }
}

// Interruptions are held back from the link to the rename, so that none
// can leave the complete file under its passing name.
void replacing_file::state::link_to_unique_name_and_replace()
{
    const interrupts_deferred deferred;
    std::string name;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name = temporary_name_in(folder);
        error = link_anonymous(descriptor, name);
    }
    if (error != 0) {
        raise_file_failure("Could not replace file `" + destination + "'", error);
    }
    if (::rename(name.c_str(), destination.c_str()) != 0) {
        error = errno;
        ::unlink(name.c_str());
        raise_file_failure("Could not replace file `" + destination + "'", error);
    }
}

// Closed before the rename: a close that fails (a remote file system
// reporting a late write error) keeps the old output.
void replacing_file::state::commit_named_temporary()
{
    give_access();
    const int descriptor_to_close = descriptor;
    descriptor = -1;
    if (::close(descriptor_to_close) != 0) {
        raise_file_failure("Could not close file `" + destination + "'", errno);
    }
    const interrupts_deferred deferred;
    if (::rename(temporary_name.c_str(), destination.c_str()) != 0) {
        raise_file_failure("Could not replace file `" + destination + "'", errno);
    }
    temporary_name.clear();
    keep_on_interrupt();
}

replacing_file::replacing_file(std::string destination) : state_(std::make_unique<state>())
{
    state_->destination = std::move(destination);
    state_->folder = folder_of(state_->destination);
    state_->inspect_destination();
    if (state_->method == write_method::direct) {
        return;
    }
    if (named_temporaries_only) {
        state_->create_named_temporary();
    } else {
        state_->create_anonymous();
    }
}

replacing_file::~replacing_file()
{
    if (state_->descriptor >= 0) {
        ::close(state_->descriptor);
    }
    if (!state_->temporary_name.empty()) {
        ::unlink(state_->temporary_name.c_str());
        keep_on_interrupt();
    }
}

const std::string& replacing_file::destination() const noexcept
{
    return state_->destination;
}

write_outcome replacing_file::write(std::span<const std::uint8_t> data) noexcept
{
    write_outcome outcome;
    while (outcome.written < data.size()) {
        const ssize_t count = ::write(state_->descriptor, data.data() + outcome.written, data.size() - outcome.written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            outcome.error = count < 0 ? errno : EIO;
            break;
        }
        outcome.written += static_cast<std::size_t>(count);
    }
    return outcome;
}

void replacing_file::commit()
{
    switch (state_->method) {
    case write_method::anonymous: state_->commit_anonymous(); break;
    case write_method::named_temporary: state_->commit_named_temporary(); break;
    case write_method::direct: {
        const int descriptor = state_->descriptor;
        state_->descriptor = -1;
        if (::close(descriptor) != 0) {
            raise_file_failure("Could not close file `" + state_->destination + "'", errno);
        }
        break;
    }
    }
}

void use_named_temporaries_only() noexcept
{
    named_temporaries_only = true;
}

} // namespace qoify
