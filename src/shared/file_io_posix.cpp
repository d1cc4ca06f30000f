// Input files on POSIX systems.
#include "shared/file_io.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qoify::platform {

namespace {

// The descriptor becomes a blocking stream; closed if it cannot.
std::FILE* stream_of(int descriptor) noexcept
{
    const int flags = ::fcntl(descriptor, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = ::fdopen(descriptor, "rb");
    }
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

// Whose symbolic link qoify may follow: the user's own, or root's.
bool trusted_link_owner(uid_t owner) noexcept
{
    return owner == ::geteuid() || owner == 0;
}

// "user alice (uid 1001)", or "uid 1001" for an id without a name.
std::string owner_text(uid_t owner)
{
    const std::string id = "uid " + std::to_string(owner);
    const struct passwd* account = ::getpwuid(owner);
    return account != nullptr && account->pw_name != nullptr
               ? "user " + std::string(account->pw_name) + " (" + id + ")"
               : id;
}

bool same_entry(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name's own entry (a link is not followed), or nothing.
std::optional<struct stat> entry_at(int folder, const std::string& name) noexcept
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return status;
}

} // namespace

// Opened without blocking, so that a FIFO with no writer is refused at
// once; the type is then read from the open file itself, so that nothing
// can be swapped in between.
opened_input open_input_in_folder(int folder, const std::string& name)
{
    opened_input opened;
    // A link is followed only where a trusted user made it, and only if it
    // is still that link once the file behind it is open.
    const std::optional<struct stat> link = entry_at(folder, name);
    const bool is_link = link && S_ISLNK(link->st_mode);
    if (is_link && !trusted_link_owner(link->st_uid)) {
        opened.untrusted_link_owner = owner_text(link->st_uid);
        return opened;
    }
    const int follow = is_link ? 0 : O_NOFOLLOW;
    const int descriptor =
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
    struct stat status {};
    if (descriptor < 0) {
        // A link put at the name since its look-up (ELOOP; EMLINK on the BSDs).
        if (!is_link && (errno == ELOOP || errno == EMLINK)) {
            opened.swapped = true;
            return opened;
        }
        opened.error = std::error_code(errno, std::generic_category());
        // A socket cannot be opened at all (ENXIO): say what it is instead.
        opened.not_regular = ::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISSOCK(status.st_mode);
        return opened;
    }
    if (is_link) {
        const std::optional<struct stat> now = entry_at(folder, name);
        if (!now || !S_ISLNK(now->st_mode) || !same_entry(*now, *link) || !trusted_link_owner(now->st_uid)) {
            ::close(descriptor);
            opened.swapped = true;
            return opened;
        }
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        opened.not_regular = true;
        opened.directory = S_ISDIR(status.st_mode);
        return opened;
    }
    opened.file.reset(stream_of(descriptor));
    if (!opened.file) {
        opened.error = std::error_code(errno, std::generic_category());
    }
    return opened;
}

opened_input open_input(const std::string& path)
{
    return open_input_in_folder(AT_FDCWD, path);
}

int seek(std::FILE* file, std::int64_t position, int origin) noexcept
{
    return ::fseeko(file, static_cast<off_t>(position), origin);
}

std::int64_t tell(std::FILE* file) noexcept
{
    return ::ftello(file);
}

} // namespace qoify::platform

namespace qoify {

std::optional<file_identity> identify_file(std::FILE* file) noexcept
{
    struct stat status {};
    if (file == nullptr || ::fstat(::fileno(file), &status) != 0) {
        return std::nullopt;
    }
    return file_identity{static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace qoify
