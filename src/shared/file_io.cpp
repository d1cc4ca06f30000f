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

namespace {

std::string cannot_open_message(const std::string& path)
{
    return "Cannot open file `" + path + "' in mode `rb'";
}

[[noreturn]] void raise_not_regular(const std::string& path, bool directory)
{
    if (directory) {
        raise_file_failure(cannot_open_message(path), EISDIR);
    }
    throw failure(failure_kind::file, cannot_open_message(path) + ": it is not a regular file");
}

} // namespace

#if defined(_WIN32)
file_handle open_regular_file_for_reading(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    if (error) {
        raise_file_failure(cannot_open_message(path), error);
    }
    if (!std::filesystem::is_regular_file(status)) {
        raise_not_regular(path, std::filesystem::is_directory(status));
    }
    errno = 0;
    file_handle file(_wfopen(native_path(path).c_str(), L"rb"));
    if (!file) {
        raise_file_failure(cannot_open_message(path), errno);
    }
    return file;
}
#else
// Opened without blocking, so that a FIFO with no writer is refused at
// once; the type is then read from the open file itself, so that nothing
// can be swapped in between.
file_handle open_regular_file_for_reading(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO): say what it is instead.
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
            raise_not_regular(path, false);
        }
        raise_file_failure(cannot_open_message(path), error);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        raise_not_regular(path, S_ISDIR(status.st_mode));
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    std::FILE* file = nullptr;
    if (flags >= 0 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = ::fdopen(descriptor, "rb");
    }
    if (file == nullptr) {
        const int error = errno;
        ::close(descriptor);
        raise_file_failure(cannot_open_message(path), error);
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

// Links are followed: a link to nothing names nothing.
path_lookup look_up_path(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    if (!error) {
        return {std::filesystem::exists(status) ? path_lookup::outcome::exists : path_lookup::outcome::missing};
    }
    // An invalid name (Windows refuses some characters) names nothing either.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::invalid_argument) {
        return {path_lookup::outcome::missing, error};
    }
    return {path_lookup::outcome::unreachable, error};
}

} // namespace qoify
