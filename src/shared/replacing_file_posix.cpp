// The replacing file on POSIX systems: an anonymous file (Linux's
// O_TMPFILE) named only at commit, or, where that is refused, a hidden
// temporary created owner-only and removed on interruption. Every name is
// made, replaced and removed through the output folder's descriptor, so a
// folder renamed meanwhile changes nothing.
#include "shared/replacing_file.hpp"

#include "shared/failure.hpp"
#include "shared/interrupt_cleanup.hpp"
#include "shared/output_rules_posix.hpp"
#include "shared/temporary_name.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

namespace qoify {

namespace {

bool named_temporaries_only = false;

enum class write_method {
    anonymous,       // O_TMPFILE, linked to a name at commit
    named_temporary, // a hidden name beside the destination, renamed at commit
    direct,          // a FIFO or a character device, written into
};

// Who may read the finished file. A new file gets what creating it with
// open(name, O_CREAT, 0666) gives in the folder: the umask, or the
// folder's default ACL where it has one. A replaced own file passes on its
// permission bits (set-id and sticky bits included), owner, group and
// access ACL, or its lack of one.
struct file_access {
    bool as_created = true;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::vector<char> acl = {}; // the raw access ACL; empty where there is none
};

constexpr mode_t new_file_mode = 0666;

std::string cannot_open_message(const std::string& name)
{
    return "Cannot open file `" + name + "' in mode `wb'";
}

[[noreturn]] void raise_cannot_open(const std::string& name, int error_number)
{
    raise_file_failure(cannot_open_message(name), error_number);
}

[[noreturn]] void raise_cannot_create(const std::string& name, int error_number)
{
    raise_file_failure("Cannot create a file in the folder of `" + name + "'", error_number);
}

mode_t current_umask() noexcept
{
    // One thread: reading the mask by setting it is safe here.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

int open_at(int folder, const char* name, int flags, mode_t mode = 0) noexcept
{
    int descriptor = -1;
    do {
        descriptor = ::openat(folder, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A descriptor for the folder that only serves as the base of *at calls.
int open_folder(const std::string& path) noexcept
{
#if defined(O_PATH)
    return open_at(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY);
#else
    return open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
#endif
}

// The folder itself, opened for reading through its descriptor (which may
// only serve *at calls), or -1.
int reopen_folder(int folder) noexcept
{
    return open_at(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK);
}

// Whether the folder takes new names but lets none be replaced or removed
// (chattr +a, or the BSDs' append-only flags). Unknown counts as no.
bool folder_is_append_only(int folder, const struct stat& status) noexcept
{
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    (void)status;
    const int readable = reopen_folder(folder);
    if (readable < 0) {
        return false;
    }
    int flags = 0;
    const bool known = ::ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(readable);
    return known && (flags & FS_APPEND_FL) != 0;
#elif defined(UF_APPEND) && defined(SF_APPEND)
    (void)folder;
    return (status.st_flags & (UF_APPEND | SF_APPEND)) != 0;
#else
    (void)folder;
    (void)status;
    return false;
#endif
}

enum class acl_kind { access, folder_default };

// An ACL of the open file `descriptor`, empty where there is none.
std::vector<char> acl_of(int descriptor, acl_kind kind)
{
#if defined(__linux__)
    const char* attribute = kind == acl_kind::access ? "system.posix_acl_access" : "system.posix_acl_default";
    const ssize_t size = ::fgetxattr(descriptor, attribute, nullptr, 0);
    if (size > 0) {
        std::vector<char> acl(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(descriptor, attribute, acl.data(), acl.size());
        if (got > 0) {
            acl.resize(static_cast<std::size_t>(got));
            return acl;
        }
    }
#else
    (void)descriptor;
    (void)kind;
#endif
    return {};
}

// The folder's default ACL, which files created in it inherit; empty where
// it has none or it cannot be read.
std::vector<char> default_acl_of_folder(int folder)
{
    const int readable = reopen_folder(folder);
    if (readable < 0) {
        return {};
    }
    std::vector<char> acl = acl_of(readable, acl_kind::folder_default);
    ::close(readable);
    return acl;
}

// Gives the file exactly `acl` as its access ACL, or none where it is
// empty. False where the system has no ACLs or refuses this one.
bool set_access_acl(int descriptor, const std::vector<char>& acl) noexcept
{
#if defined(__linux__)
    constexpr const char* attribute = "system.posix_acl_access";
    if (acl.empty()) {
        return ::fremovexattr(descriptor, attribute) == 0 || errno == ENODATA;
    }
    return ::fsetxattr(descriptor, attribute, acl.data(), acl.size(), 0) == 0;
#else
    (void)descriptor;
    return acl.empty();
#endif
}

// Reports what the trust rules refuse, naming the destination.
void raise_if_refused(const std::string& destination, const output_decision& decision)
{
    switch (decision.refusal) {
    case output_refusal::none: return;
    case output_refusal::cannot_open: raise_cannot_open(destination, decision.error);
    case output_refusal::cannot_replace:
        raise_file_failure("Cannot replace file `" + destination + "'", decision.error);
    case output_refusal::unwritable:
        throw failure(failure_kind::file,
                      "Cannot write file `" + destination + "': " + std::string(decision.reason));
    }
}

// Gives an anonymous file a name in `folder`: through /proc, or, without
// it, by the descriptor itself (which needs privilege). Returns 0 or the
// error number.
int link_anonymous(int descriptor, int folder, const std::string& name) noexcept
{
    const std::string proc_path = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, proc_path.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int proc_error = errno;
#if defined(AT_EMPTY_PATH)
    if (proc_error == ENOENT && ::linkat(descriptor, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
#endif
    return proc_error;
}

// Starts writing a large file's data out, so that a rename over an
// existing file, which on some file systems (ext4) waits for that, does not
// widen the window in which a killed run leaves the new file under its
// passing name. A small file's rename takes well under a millisecond
// anyway, and starting its writeback would cost more than it saves.
void start_writeback(int descriptor) noexcept
{
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    constexpr off_t large_file_bytes = 8 << 20;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && status.st_size >= large_file_bytes) {
        (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
#else
    (void)descriptor;
#endif
}

} // namespace

struct output_folder::state {
    std::string destination;
    std::string name; // within the folder
    int folder = -1;
    int error = 0; // why the folder could not be opened
    struct stat folder_status {};

    state() = default;
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state()
    {
        if (folder >= 0) {
            ::close(folder);
        }
    }
};

output_folder::output_folder(std::string destination) : state_(std::make_unique<state>())
{
    const std::filesystem::path path(destination);
    const std::string folder_path =
        (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")).string();
    state_->destination = std::move(destination);
    state_->name = path.filename().string();
    state_->folder = open_folder(folder_path);
    if (state_->folder < 0 || ::fstat(state_->folder, &state_->folder_status) != 0) {
        state_->error = errno;
    }
}

output_folder::~output_folder() = default;
output_folder::output_folder(output_folder&&) noexcept = default;
output_folder& output_folder::operator=(output_folder&&) noexcept = default;

struct replacing_file::state {
    std::string destination;
    std::string name; // within the folder
    int folder = -1;
    struct stat folder_status {};
    write_method method = write_method::named_temporary;
    int descriptor = -1;
    bool destination_exists = false;
    std::string temporary_name; // the named temporary, while it exists
    file_access access;

    state() = default;
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state();

    void take_folder(output_folder::state& opened);
    void inspect_destination(const source_file* source);
    void inspect_regular_file(const struct stat& existing);
    void open_direct(const struct stat& existing);
    void create();
    [[nodiscard]] bool create_anonymous();
    void create_named_temporary();
    void give_access() const noexcept;
    void give_new_file_access() const noexcept;
    void commit_anonymous();
    void commit_named_temporary();
    void link_to_unique_name_and_replace();
    void close_output();
};

replacing_file::state::~state()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!temporary_name.empty()) {
        ::unlinkat(folder, temporary_name.c_str(), 0);
        keep_on_interrupt();
    }
    if (folder >= 0) {
        ::close(folder);
    }
}

void replacing_file::state::take_folder(output_folder::state& opened)
{
    destination = opened.destination;
    name = opened.name;
    if (opened.error != 0) {
        raise_cannot_create(destination, opened.error);
    }
    folder = std::exchange(opened.folder, -1);
    folder_status = opened.folder_status;
}

// Decides the write method from what has the name now, by the trust rules
// (output_rules_posix.hpp). Nothing is ever opened through a symbolic link.
void replacing_file::state::inspect_destination(const source_file* source)
{
    struct stat existing {};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            // The name cannot be looked up (too long, say): nothing can be
            // written under it.
            raise_cannot_open(destination, errno);
        }
        return;
    }
    destination_exists = true;
    const file_identity identity{static_cast<std::uint64_t>(existing.st_dev),
                                 static_cast<std::uint64_t>(existing.st_ino)};
    if (source != nullptr && source->identity == identity) {
        throw failure(failure_kind::file, "Cannot write file `" + destination + "': it is the input file `" +
                                              source->name + "' itself");
    }
    const output_decision decision =
        decide_output({folder_status.st_mode, folder_status.st_uid},
                      {existing.st_mode, existing.st_uid, existing.st_nlink}, ::geteuid());
    raise_if_refused(destination, decision);
    if (decision.plan == output_plan::write_into) {
        open_direct(existing);
    } else if (decision.probe_writable) {
        inspect_regular_file(existing);
    }
}

// A regular file is opened for writing without truncation, which leaves it
// unchanged and fails exactly where writing would (no permission, a
// read-only file system, an append-only or immutable file): replacing it
// by rename would otherwise replace a file the user may not write. What
// passes on is read from that same handle, so that a file swapped in after
// the look-up decides nothing.
void replacing_file::state::inspect_regular_file(const struct stat& existing)
{
    const int probe = open_at(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (probe < 0) {
        raise_cannot_open(destination, errno);
    }
    struct stat opened {};
    const bool same =
        ::fstat(probe, &opened) == 0 && opened.st_dev == existing.st_dev && opened.st_ino == existing.st_ino;
    const output_decision decision =
        decide_output({folder_status.st_mode, folder_status.st_uid},
                      {opened.st_mode, opened.st_uid, opened.st_nlink}, ::geteuid());
    if (same && decision.keeps_access) {
        access = {.as_created = false,
                  .mode = opened.st_mode & 07777,
                  .owner = opened.st_uid,
                  .group = opened.st_gid,
                  .acl = acl_of(probe, acl_kind::access)};
    }
    ::close(probe);
    if (!same) {
        raise_cannot_open(destination, EAGAIN);
    }
    raise_if_refused(destination, decision);
}

// A FIFO waits here for its reader, as any writer would. The entry is
// checked again once open, in case it was swapped meanwhile.
void replacing_file::state::open_direct(const struct stat& existing)
{
    method = write_method::direct;
    descriptor = open_at(folder, name.c_str(), O_WRONLY | O_NOFOLLOW);
    if (descriptor < 0) {
        raise_cannot_open(destination, errno);
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || opened.st_dev != existing.st_dev ||
        opened.st_ino != existing.st_ino) {
        raise_cannot_open(destination, EAGAIN);
    }
}

// An append-only folder takes the new name of a new output, but no
// replacement and no removal: a named temporary there could be neither
// renamed nor cleaned away, so it is refused before any pixel is read.
void replacing_file::state::create()
{
    const bool append_only = folder_is_append_only(folder, folder_status);
    const auto refuse_append_only = [&] {
        throw failure(failure_kind::file,
                      "Cannot write file `" + destination +
                          "': its folder is append-only, so no file in it can be replaced "
                          "or removed");
    };
    if (append_only && destination_exists) {
        refuse_append_only();
    }
    if (!named_temporaries_only && create_anonymous()) {
        return;
    }
    if (append_only) {
        refuse_append_only();
    }
    create_named_temporary();
}

// False where the system or the file system offers no anonymous files.
bool replacing_file::state::create_anonymous()
{
#if defined(O_TMPFILE)
    // Created as open() creates a file here (the umask, or the folder's
    // default ACL): it has no name anyone could open it by.
    descriptor = open_at(folder, ".", O_TMPFILE | O_WRONLY, new_file_mode);
    if (descriptor >= 0) {
        method = write_method::anonymous;
        return true;
    }
    // Kernels without O_TMPFILE see a directory opened for writing
    // (EISDIR); file systems without it refuse the operation.
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
        raise_cannot_create(destination, errno);
    }
#endif
    return false;
}

// Created owner-only and exclusively (a file planted under the name is
// never opened), so that nobody else can open it before it is complete,
// and named for removal at once, with interruptions held back so that both
// happen as one step.
void replacing_file::state::create_named_temporary()
{
    method = write_method::named_temporary;
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string candidate = random_temporary_name();
        const interrupts_deferred deferred;
        descriptor = open_at(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (descriptor >= 0) {
            temporary_name = candidate;
            remove_on_interrupt(temporary_name, folder);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    raise_cannot_create(destination, errno);
}

// Set after the data is written: writing clears the set-id bits, and a
// change of owner does too, so the owner goes first and the ACL last (it
// also sets the group bits). Where the owner cannot be given, the group
// may still be; where neither can, the bits meant for that group are
// dropped rather than given to the group the file has instead. Best
// effort: a file system without permissions keeps its own.
void replacing_file::state::give_access() const noexcept
{
    if (access.as_created) {
        give_new_file_access();
        return;
    }
    mode_t mode = access.mode;
    std::vector<char> acl = access.acl;
    if (::fchown(descriptor, access.owner, access.group) != 0 &&
        ::fchown(descriptor, static_cast<uid_t>(-1), access.group) != 0) {
        mode = without_group_bits(mode);
        acl = acl.empty() ? acl : without_owning_group(acl);
    }
    if (acl.empty()) {
        (void)set_access_acl(descriptor, acl); // none, not even one inherited from the folder
    }
    (void)::fchmod(descriptor, mode);
    if (!acl.empty()) {
        (void)set_access_acl(descriptor, acl);
    }
}

// The anonymous file was created as open() creates one. The named
// temporary was created readable by its owner alone, so that nobody could
// open it meanwhile: it now gets what open() would have given it.
void replacing_file::state::give_new_file_access() const noexcept
{
    if (method != write_method::named_temporary) {
        return;
    }
    const std::vector<char> inherited = access_acl_for_new_file(default_acl_of_folder(folder), new_file_mode);
    if (inherited.empty() || !set_access_acl(descriptor, inherited)) {
        (void)::fchmod(descriptor, new_file_mode & ~current_umask());
    }
}

void replacing_file::state::commit_anonymous()
{
    give_access();
    // A new output is linked straight to its name; an existing one is
    // replaced by a rename, which takes a name of its own first.
    const int error = destination_exists ? EEXIST : link_anonymous(descriptor, folder, name);
    if (error == EEXIST) {
        link_to_unique_name_and_replace();
    } else if (error != 0) {
        raise_file_failure("Could not create file `" + destination + "'", error);
    }
    close_output();
}

// Interruptions are held back from the link to the rename, so that none
// can leave the complete file under its passing name; only SIGKILL (or a
// power cut) between those two calls can.
void replacing_file::state::link_to_unique_name_and_replace()
{
    start_writeback(descriptor);
    const interrupts_deferred deferred;
    std::string passing_name;
    int error = EEXIST;
    for (int attempt = 0; attempt < temporary_name_attempts && error == EEXIST; ++attempt) {
        passing_name = random_temporary_name();
        error = link_anonymous(descriptor, folder, passing_name);
    }
    if (error != 0) {
        raise_file_failure("Could not replace file `" + destination + "'", error);
    }
    if (::renameat(folder, passing_name.c_str(), folder, name.c_str()) != 0) {
        error = errno;
        ::unlinkat(folder, passing_name.c_str(), 0);
        raise_file_failure("Could not replace file `" + destination + "'", error);
    }
}

// Closed before the rename: a close that fails (a remote file system
// reporting a late write error) keeps the old output.
void replacing_file::state::commit_named_temporary()
{
    give_access();
    close_output();
    const interrupts_deferred deferred;
    if (::renameat(folder, temporary_name.c_str(), folder, name.c_str()) != 0) {
        raise_file_failure("Could not replace file `" + destination + "'", errno);
    }
    temporary_name.clear();
    keep_on_interrupt();
}

// The descriptor is given up whatever close() reports: a failed close
// (a remote file system reporting a late write error) still closes it.
void replacing_file::state::close_output()
{
    const int closing = descriptor;
    descriptor = -1;
    if (::close(closing) != 0) {
        raise_file_failure("Could not close file `" + destination + "'", errno);
    }
}

replacing_file::replacing_file(output_folder folder, const source_file* source)
    : state_(std::make_unique<state>())
{
    state_->take_folder(*folder.state_);
    state_->inspect_destination(source);
    if (state_->method != write_method::direct) {
        state_->create();
    }
}

replacing_file::~replacing_file() = default;

const std::string& replacing_file::destination() const noexcept
{
    return state_->destination;
}

write_outcome replacing_file::write(std::span<const std::uint8_t> data) noexcept
{
    write_outcome outcome;
    while (outcome.written < data.size()) {
        const ssize_t count =
            ::write(state_->descriptor, data.data() + outcome.written, data.size() - outcome.written);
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
    case write_method::direct: state_->close_output(); break;
    }
}

void use_named_temporaries_only() noexcept
{
    named_temporaries_only = true;
}

} // namespace qoify
