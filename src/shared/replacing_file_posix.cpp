// The replacing file on POSIX systems: an anonymous file (Linux's
// O_TMPFILE) named only at commit, or, where that is refused, a hidden
// temporary created owner-only and removed on interruption. Every name is
// made, replaced and removed through the output folder's descriptor, so a
// folder renamed meanwhile changes nothing.
#include "shared/replacing_file.hpp"

#include "shared/acl_format_posix.hpp"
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
#include <sys/statfs.h>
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

// Who may read the finished file, as the trust rules decided
// (output_access): what the replaced file had, read from the handle that
// checked it. `old` holds its permission bits (set-id and sticky bits
// included) and its access ACL, or the lack of one.
struct file_access {
    output_access rule = output_access::as_created;
    file_permissions old;
    uid_t owner = 0;
    gid_t group = 0;
};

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

// The folder's default ACL, which files created in it inherit: empty where
// it has none, nothing where that cannot be told. Read by the descriptor's
// /proc name, which needs no read permission on the folder (a folder the
// user may write but not list still gives its ACL to new files), or else
// through the folder opened for reading.
std::optional<std::vector<char>> default_acl_of_folder(int folder)
{
#if defined(__linux__)
    const std::string proc_path = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t size = ::getxattr(proc_path.c_str(), "system.posix_acl_default", nullptr, 0);
    if (size > 0) {
        std::vector<char> acl(static_cast<std::size_t>(size));
        const ssize_t got = ::getxattr(proc_path.c_str(), "system.posix_acl_default", acl.data(), acl.size());
        if (got > 0) {
            acl.resize(static_cast<std::size_t>(got));
            return acl;
        }
    }
    if (size < 0 && (errno == ENODATA || errno == EOPNOTSUPP)) {
        return std::vector<char>{}; // none, or a file system without ACLs
    }
#endif
    const int readable = reopen_folder(folder);
    if (readable < 0) {
        return std::nullopt;
    }
    std::optional<std::vector<char>> acl;
#if defined(__linux__)
    // Only "no such attribute" says there is none; any other error says nothing.
    errno = 0;
    acl = acl_of(readable, acl_kind::folder_default);
    if (acl->empty() && errno != ENODATA && errno != EOPNOTSUPP && errno != 0) {
        acl.reset();
    }
#endif
    ::close(readable);
    return acl;
}

constexpr mode_t new_file_mode = 0666; // what touch, cp and a shell's > create with

// Whether the file system is one of the local kernel's, which applies the
// umask, or a default ACL in its place, exactly as computed here. A FUSE or
// network file system may decide otherwise (FUSE masks the mode with the
// umask even under a default ACL).
bool kernel_decides_access(int folder) noexcept
{
#if defined(__linux__)
    struct statfs status {};
    if (::fstatfs(folder, &status) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(status.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // XFS
    case 0x9123683E: // Btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // F2FS
        return true;
    default: return false;
    }
#else
    (void)folder;
    return false;
#endif
}

// What open(name, O_CREAT, 0666) gives a new file in the folder, computed:
// the folder's default ACL, or, without one, the umask. Nothing where the
// default ACL cannot be told.
std::optional<file_permissions> computed_new_file_permissions(int folder)
{
    const std::optional<std::vector<char>> default_acl = default_acl_of_folder(folder);
    if (!default_acl) {
        return std::nullopt;
    }
    std::vector<char> acl = access_acl_for_new_file(*default_acl, new_file_mode);
    if (acl.empty()) {
        return file_permissions{.mode = new_file_mode & ~current_umask()};
    }
    const mode_t mode = permission_bits_of(parse_acl(acl).value_or(std::vector<acl_entry>{}));
    return file_permissions{.mode = mode, .acl = std::move(acl)};
}

// What the file system itself gives a new file: an empty sibling created
// as touch creates one, read, and removed at once (it never holds data).
// Nothing where no such file can be made.
std::optional<file_permissions> file_systems_new_file_permissions(int folder)
{
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string candidate = random_temporary_name();
        const interrupts_deferred deferred;
        const int sibling =
            open_at(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, new_file_mode);
        if (sibling < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;
        }
        remove_on_interrupt(candidate, folder);
        struct stat status {};
        const bool known = ::fstat(sibling, &status) == 0;
        file_permissions permissions{.mode = status.st_mode & 07777,
                                     .acl = acl_of(sibling, acl_kind::access)};
        ::close(sibling);
        ::unlinkat(folder, candidate.c_str(), 0);
        keep_on_interrupt();
        if (!known) {
            return std::nullopt;
        }
        return permissions;
    }
    return std::nullopt;
}

// What a new file gets in the folder: computed where the local kernel
// decides and the folder's default ACL can be told, else asked of the file
// system. Never the umask alone where a default ACL may exist: as a last
// resort, owner-only.
file_permissions new_file_permissions(int folder)
{
    if (kernel_decides_access(folder)) {
        if (std::optional<file_permissions> computed = computed_new_file_permissions(folder)) {
            return *std::move(computed);
        }
    }
    if (std::optional<file_permissions> asked = file_systems_new_file_permissions(folder)) {
        return *std::move(asked);
    }
    return {.mode = 0600};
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

// The file's permissions as they are now: bits and access ACL.
file_permissions permissions_of(int descriptor)
{
    struct stat status {};
    (void)::fstat(descriptor, &status);
    return {.mode = status.st_mode & 07777, .acl = acl_of(descriptor, acl_kind::access)};
}

// The ACL goes first: setting the bits first would widen an inherited
// ACL's mask for a moment, letting its named entries read the complete
// file. Setting the ACL sets the bits it shows; the mode then adds the
// set-id and sticky bits. Best effort: a file system without permissions
// keeps its own.
void apply_permissions(int descriptor, const file_permissions& permissions) noexcept
{
    (void)set_access_acl(descriptor, permissions.acl); // none, where empty: not even an inherited one
    (void)::fchmod(descriptor, permissions.mode);
}

// Reports what the trust rules refuse, naming the destination.
void raise_if_refused(const std::string& destination, const output_decision& decision,
                      const source_file* source)
{
    switch (decision.refusal) {
    case output_refusal::none: return;
    case output_refusal::cannot_open: raise_cannot_open(destination, decision.error);
    case output_refusal::cannot_replace:
        raise_file_failure("Cannot replace file `" + destination + "'", decision.error);
    case output_refusal::unwritable:
        throw failure(failure_kind::file,
                      "Cannot write file `" + destination + "': " + std::string(decision.reason));
    case output_refusal::is_input:
        throw failure(failure_kind::file, "Cannot write file `" + destination + "': it is the input file `" +
                                              (source != nullptr ? source->name : std::string()) +
                                              "' itself");
    }
}

// What the rules read of an entry at the output's name.
entry_facts facts_of(const struct stat& status, const source_file* source) noexcept
{
    const file_identity identity{static_cast<std::uint64_t>(status.st_dev),
                                 static_cast<std::uint64_t>(status.st_ino)};
    return {.mode = status.st_mode,
            .owner = status.st_uid,
            .is_input = source != nullptr && source->identity == identity};
}

[[noreturn]] void raise_swapped(const std::string& destination)
{
    throw failure(failure_kind::file, cannot_open_message(destination) +
                                          ": another entry took its name while it was being opened");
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
    std::string name;        // within the folder
    std::string folder_path; // as the destination names it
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

    // Whether the folder path still leads to the folder that was opened.
    [[nodiscard]] bool reachable_at_its_path() const noexcept
    {
        struct stat now {};
        return ::stat(folder_path.c_str(), &now) == 0 && now.st_dev == folder_status.st_dev &&
               now.st_ino == folder_status.st_ino;
    }
};

output_folder::output_folder(std::string destination) : state_(std::make_unique<state>())
{
    const std::filesystem::path path(destination);
    state_->folder_path = (path.has_parent_path() ? path.parent_path() : std::filesystem::path(".")).string();
    state_->destination = std::move(destination);
    state_->name = path.filename().string();
    state_->folder = open_folder(state_->folder_path);
    if (state_->folder < 0 || ::fstat(state_->folder, &state_->folder_status) != 0) {
        state_->error = errno;
    }
}

output_folder::~output_folder() = default;
output_folder::output_folder(output_folder&&) noexcept = default;
output_folder& output_folder::operator=(output_folder&&) noexcept = default;

// Looked up in the folder already opened, by the input's own name: the
// path is looked up once, so a link retargeted meanwhile cannot give an
// input from one folder and an output in another. Where the folder could
// not be opened, the path itself is opened (and the output's failure
// reported in turn).
file_handle output_folder::open_input(const std::string& input_path) const
{
    const std::string name = std::filesystem::path(input_path).filename().string();
    if (state_->folder < 0 || name.empty()) { // "photos/" names no file in a folder
        return open_regular_file_for_reading(input_path);
    }
    return take_opened_input(platform::open_input_in_folder(state_->folder, name), input_path);
}

struct replacing_file::state {
    std::unique_ptr<output_folder::state> where; // the folder, the destination and its name there
    write_method method = write_method::named_temporary;
    int descriptor = -1;
    bool destination_exists = false;
    std::string temporary_name; // the named temporary, while it exists
    file_permissions new_file;  // what a new file gets here, for the named temporary
    file_access access;

    state() = default;
    state(const state&) = delete;
    state& operator=(const state&) = delete;
    ~state();

    [[nodiscard]] const std::string& destination() const noexcept { return where->destination; }
    [[nodiscard]] int folder() const noexcept { return where->folder; }
    [[nodiscard]] entry_facts folder_facts() const noexcept
    {
        return {where->folder_status.st_mode, where->folder_status.st_uid};
    }

    void take_folder(std::unique_ptr<output_folder::state> opened);
    void inspect_destination(const source_file* source);
    void inspect_regular_file(const struct stat& existing, const source_file* source);
    void open_direct(const struct stat& existing);
    void create();
    void refuse_if_folder_removed(const char* doing) const;
    [[noreturn]] void raise_commit_failure(const char* doing, int error) const;
    [[nodiscard]] bool create_anonymous();
    void create_named_temporary();
    void give_access() const;
    void give_kept_access() const noexcept;
    [[nodiscard]] bool commit_anonymous();
    [[nodiscard]] bool commit_named_temporary();
    void link_to_unique_name_and_replace();
    void close_output();
};

replacing_file::state::~state()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!temporary_name.empty()) {
        ::unlinkat(folder(), temporary_name.c_str(), 0);
        keep_on_interrupt();
    }
}

void replacing_file::state::take_folder(std::unique_ptr<output_folder::state> opened)
{
    where = std::move(opened);
    if (where->error != 0) {
        raise_cannot_create(destination(), where->error);
    }
}

// Decides the write method from what has the name now, by the trust rules
// (output_rules_posix.hpp). Nothing is ever opened through a symbolic link.
void replacing_file::state::inspect_destination(const source_file* source)
{
    struct stat existing {};
    if (::fstatat(folder(), where->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            // The name cannot be looked up (too long, say): nothing can be
            // written under it.
            raise_cannot_open(destination(), errno);
        }
        return;
    }
    destination_exists = true;
    const output_decision decision = decide_output(folder_facts(), facts_of(existing, source), ::geteuid());
    raise_if_refused(destination(), decision, source);
    if (decision.plan == output_plan::write_into) {
        open_direct(existing);
    } else if (decision.check_writable) {
        inspect_regular_file(existing, source);
    }
}

// A regular file is opened for writing without truncation, which leaves it
// unchanged and fails exactly where writing would (no permission, a
// read-only file system, an append-only or immutable file): replacing it
// by rename would otherwise replace a file the user may not write. What
// passes on is read from that same handle, so that a file swapped in after
// the look-up decides nothing.
void replacing_file::state::inspect_regular_file(const struct stat& existing, const source_file* source)
{
    const int check = open_at(folder(), where->name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (check < 0) {
        raise_cannot_open(destination(), errno);
    }
    struct stat opened {};
    const bool same =
        ::fstat(check, &opened) == 0 && opened.st_dev == existing.st_dev && opened.st_ino == existing.st_ino;
    const output_decision decision = decide_output(folder_facts(), facts_of(opened, source), ::geteuid());
    access = {.rule = decision.access,
              .old = {.mode = opened.st_mode & 07777, .acl = acl_of(check, acl_kind::access)},
              .owner = opened.st_uid,
              .group = opened.st_gid};
    ::close(check);
    if (!same) {
        raise_swapped(destination());
    }
    raise_if_refused(destination(), decision, source);
}

// A FIFO waits here for its reader, as any writer would. The entry is
// checked again once open, in case it was swapped meanwhile.
void replacing_file::state::open_direct(const struct stat& existing)
{
    method = write_method::direct;
    descriptor = open_at(folder(), where->name.c_str(), O_WRONLY | O_NOFOLLOW);
    if (descriptor < 0) {
        raise_cannot_open(destination(), errno);
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || opened.st_dev != existing.st_dev ||
        opened.st_ino != existing.st_ino) {
        raise_swapped(destination());
    }
}

// A folder removed since it was opened takes no new file; each way of
// creating one would report it differently.
void replacing_file::state::refuse_if_folder_removed(const char* doing) const
{
    struct stat now {};
    if (::fstat(folder(), &now) == 0 && now.st_nlink == 0) {
        throw failure(failure_kind::file,
                      std::string(doing) + " `" + destination() + "': its folder was removed");
    }
}

// A link or rename at commit fails with ENOENT where the folder was removed
// since the last look: that is said as such.
void replacing_file::state::raise_commit_failure(const char* doing, int error) const
{
    if (error == ENOENT) {
        refuse_if_folder_removed(doing);
    }
    raise_file_failure(std::string(doing) + " `" + destination() + "'", error);
}

// An append-only folder takes the new name of a new output, but no
// replacement and no removal (append_only_folder_refuses()), checked
// before any pixel is read.
void replacing_file::state::create()
{
    refuse_if_folder_removed("Cannot create a file in the folder of");
    const bool append_only = folder_is_append_only(folder(), where->folder_status);
    const auto refuse_if_append_only = [&](bool named_temporary) {
        if (append_only_folder_refuses(append_only, destination_exists, named_temporary)) {
            throw failure(failure_kind::file,
                          "Cannot write file `" + destination() +
                              "': its folder is append-only, so no file in it can be replaced "
                              "or removed");
        }
    };
    refuse_if_append_only(false);
    if (!named_temporaries_only && create_anonymous()) {
        return;
    }
    refuse_if_append_only(true);
    create_named_temporary();
}

// False where the system or the file system offers no anonymous files.
bool replacing_file::state::create_anonymous()
{
#if defined(O_TMPFILE)
    // Created as open() creates a file here (the umask, or the folder's
    // default ACL): it has no name anyone could open it by.
    descriptor = open_at(folder(), ".", O_TMPFILE | O_WRONLY, 0666);
    if (descriptor >= 0) {
        method = write_method::anonymous;
        return true;
    }
    // Kernels without O_TMPFILE see a directory opened for writing
    // (EISDIR); file systems without it refuse the operation.
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) {
        raise_cannot_create(destination(), errno);
    }
#endif
    return false;
}

// Created owner-only and exclusively (a file planted under the name is
// never opened), so that nobody else can open it before it is complete,
// and named for removal at once, with interruptions held back so that both
// happen as one step. What a new file would get here is read now, as the
// anonymous file gets it when it is created.
void replacing_file::state::create_named_temporary()
{
    method = write_method::named_temporary;
    new_file = new_file_permissions(folder());
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string candidate = random_temporary_name();
        const interrupts_deferred deferred;
        descriptor = open_at(folder(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (descriptor >= 0) {
            temporary_name = candidate;
            remove_on_interrupt(temporary_name, folder());
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    raise_cannot_create(destination(), errno);
}

// Set after the data is written, since writing clears the set-id bits. The
// anonymous file already has what a new file gets; the named temporary,
// owner-only so far, gets it now. Narrowed to the old file's where the
// rules say so.
void replacing_file::state::give_access() const
{
    if (access.rule == output_access::kept) {
        give_kept_access();
        return;
    }
    const file_permissions created =
        method == write_method::anonymous ? permissions_of(descriptor) : new_file;
    if (access.rule == output_access::as_created_within_old) {
        struct stat now {};
        const bool same_group = ::fstat(descriptor, &now) == 0 && now.st_gid == access.group;
        apply_permissions(descriptor, within_old(created, access.old, same_group));
    } else if (method == write_method::named_temporary) {
        apply_permissions(descriptor, created);
    }
}

// A change of owner clears the set-id bits, so the owner goes first. Where
// the owner cannot be given, the group may still be; where neither can,
// nothing meant for that group passes on (without_lost_group()).
void replacing_file::state::give_kept_access() const noexcept
{
    const bool group_given = ::fchown(descriptor, access.owner, access.group) == 0 ||
                             ::fchown(descriptor, static_cast<uid_t>(-1), access.group) == 0;
    apply_permissions(descriptor, group_given ? access.old : without_lost_group(access.old));
}

bool replacing_file::state::commit_anonymous()
{
    give_access();
    refuse_if_folder_removed("Could not create file");
    // A new output is linked straight to its name; an existing one is
    // replaced by a rename, which takes a name of its own first.
    const int error = destination_exists ? EEXIST : link_anonymous(descriptor, folder(), where->name);
    if (error == EEXIST) {
        link_to_unique_name_and_replace();
    } else if (error != 0) {
        raise_commit_failure("Could not create file", error);
    }
    close_output();
    return where->reachable_at_its_path();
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
        error = link_anonymous(descriptor, folder(), passing_name);
    }
    if (error != 0) {
        raise_commit_failure("Could not replace file", error);
    }
    if (::renameat(folder(), passing_name.c_str(), folder(), where->name.c_str()) != 0) {
        error = errno;
        ::unlinkat(folder(), passing_name.c_str(), 0);
        raise_commit_failure("Could not replace file", error);
    }
}

// Closed before the rename: a close that fails (a remote file system
// reporting a late write error) keeps the old output.
bool replacing_file::state::commit_named_temporary()
{
    give_access();
    close_output();
    refuse_if_folder_removed("Could not create file");
    const interrupts_deferred deferred;
    if (::renameat(folder(), temporary_name.c_str(), folder(), where->name.c_str()) != 0) {
        raise_commit_failure("Could not replace file", errno);
    }
    temporary_name.clear();
    keep_on_interrupt();
    return where->reachable_at_its_path();
}

// The descriptor is given up whatever close() reports: a failed close
// (a remote file system reporting a late write error) still closes it.
void replacing_file::state::close_output()
{
    const int closing = descriptor;
    descriptor = -1;
    if (::close(closing) != 0) {
        raise_file_failure("Could not close file `" + destination() + "'", errno);
    }
}

replacing_file::replacing_file(output_folder folder, const source_file* source)
    : state_(std::make_unique<state>())
{
    state_->take_folder(std::move(folder.state_));
    state_->inspect_destination(source);
    if (state_->method != write_method::direct) {
        state_->create();
    }
}

replacing_file::~replacing_file() = default;

const std::string& replacing_file::destination() const noexcept
{
    return state_->destination();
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

commit_outcome replacing_file::commit()
{
    switch (state_->method) {
    case write_method::anonymous: return {.folder_reachable = state_->commit_anonymous()};
    case write_method::named_temporary: return {.folder_reachable = state_->commit_named_temporary()};
    case write_method::direct: state_->close_output(); break;
    }
    return {};
}

void use_named_temporaries_only() noexcept
{
    named_temporaries_only = true;
}

} // namespace qoify
