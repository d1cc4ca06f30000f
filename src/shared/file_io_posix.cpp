// Input files on POSIX systems.
#include "shared/file_io.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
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

} // namespace

// Opened without blocking, so that a FIFO with no writer is refused at
// once; the type is then read from the open file itself, so that nothing
// can be swapped in between.
opened_input open_input_in_folder(int folder, const std::string& name)
{
    opened_input opened;
    const int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0) {
        opened.error = std::error_code(errno, std::generic_category());
        // A socket cannot be opened at all (ENXIO): say what it is instead.
        opened.not_regular = ::fstatat(folder, name.c_str(), &status, 0) == 0 && S_ISSOCK(status.st_mode);
        return opened;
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
