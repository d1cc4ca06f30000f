#include "shared/file_io.hpp"

#include "shared/failure.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qoify {

namespace {

std::filesystem::path native_path(const std::string& utf8_path)
{
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

int seek_to(std::FILE* file, std::uint64_t position, int origin)
{
#if defined(_WIN32)
    return _fseeki64(file, static_cast<long long>(position), origin);
#else
    return fseeko(file, static_cast<off_t>(position), origin);
#endif
}

std::int64_t tell(std::FILE* file)
{
#if defined(_WIN32)
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

} // namespace

#if defined(_WIN32)
file_handle open_regular_file_for_reading(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(native_path(path), error)) {
        errno = error ? EACCES : EISDIR;
        return nullptr;
    }
    return file_handle(_wfopen(native_path(path).c_str(), L"rb"));
}
#else
// Opened without blocking, so that a FIFO with no writer is refused at
// once; the type is then read from the open file itself, so that nothing
// can be swapped in between.
file_handle open_regular_file_for_reading(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file_handle(file);
}
#endif

void close_file(file_handle& file, const std::string& name)
{
    errno = 0;
    if (std::fclose(file.release()) != 0) {
        raise_file_failure("Could not close file `" + name + "'", errno);
    }
}

void seek_file(std::FILE* file, std::uint64_t position)
{
    errno = 0;
    if (position > static_cast<std::uint64_t>(INT64_MAX) || seek_to(file, position, SEEK_SET) != 0) {
        raise_enforcement_failure(errno);
    }
}

std::uint64_t file_length(std::FILE* file)
{
    errno = 0;
    if (seek_to(file, 0, SEEK_END) != 0) {
        raise_enforcement_failure(errno);
    }
    const std::int64_t length = tell(file);
    if (length < 0) {
        raise_enforcement_failure(errno);
    }
    return static_cast<std::uint64_t>(length);
}

bool path_exists(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    return !error && std::filesystem::exists(status);
}

} // namespace qoify
