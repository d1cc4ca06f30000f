#include "shared/file_io.hpp"

#include <cstdio>

#include "shared/failure.hpp"

#include <cerrno>
#include <system_error>

namespace qoify {

std::filesystem::path native_path(const std::string& utf8_path)
{
    // The char8_t string marks the bytes as UTF-8; a plain char string would be read in the
    // system's narrow encoding on Windows.
    return std::filesystem::path(std::u8string(utf8_path.begin(), utf8_path.end()));
}

std::string utf8_path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

file_handle open_regular_file_for_reading(const std::string& path)
{
    return take_opened_input(platform::open_input(path), path);
}

file_handle take_opened_input(platform::opened_input opened, const std::string& path)
{
    if (opened.file) {
        // Unbuffered: the reader asks for whole blocks of about 96 KiB, which
        // then go straight into its buffer with one read each. Through a
        // stream buffer each block took three reads and an extra copy, and
        // read 4 KiB past it that the next seek threw away.
        (void)std::setvbuf(opened.file.get(), nullptr, _IONBF, 0);
        return std::move(opened.file);
    }
    const std::string message = "Cannot open file `" + path + "' in mode `rb'";
    if (opened.directory) {
        raise_file_failure(message, EISDIR);
    }
    if (opened.not_regular) {
        throw failure(failure_kind::file, message + ": it is not a regular file");
    }
    if (!opened.untrusted_link_owner.empty()) {
        throw failure(failure_kind::file,
                      message + ": it is a symbolic link that " + opened.untrusted_link_owner +
                          " owns, not you or root",
                      "a link another user made can lead to any file you may read; to convert the file it "
                      "leads to, give that file's own path");
    }
    if (opened.swapped) {
        throw failure(failure_kind::file,
                      message + ": another entry took its name while it was being opened");
    }
    raise_file_failure(message, opened.error);
}

void close_file(file_handle& file, const std::string& name)
{
    errno = 0;
    // Releasing first keeps the handle's deleter from closing the stream a second time, even when
    // fclose fails.
    if (std::fclose(file.release()) != 0) {
        raise_file_failure("Could not close file `" + name + "'", errno);
    }
}

void seek_file(std::FILE* file, std::uint64_t position)
{
    errno = 0;
    // The range test comes first because a larger position would turn negative in the cast.
    if (position > static_cast<std::uint64_t>(INT64_MAX) ||
        platform::seek(file, static_cast<std::int64_t>(position), SEEK_SET) != 0) {
        raise_io_failure(errno);
    }
}

std::uint64_t file_length(std::FILE* file)
{
    errno = 0;
    // The stream is left at its end, so a caller must seek back before reading.
    if (platform::seek(file, 0, SEEK_END) != 0) {
        raise_io_failure(errno);
    }
    const std::int64_t length = platform::tell(file);
    if (length < 0) {
        raise_io_failure(errno);
    }
    return static_cast<std::uint64_t>(length);
}

// Links are followed: a link to nothing names nothing.
path_lookup look_up_path(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    // A missing name can appear as a status without an error or as one of the error codes below;
    // both give the outcome missing.
    if (!error) {
        return {std::filesystem::exists(status) ? path_lookup::outcome::exists
                                                : path_lookup::outcome::missing};
    }
    // An invalid name (Windows refuses some characters) names nothing either.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::invalid_argument) {
        return {path_lookup::outcome::missing, error};
    }
    return {path_lookup::outcome::unreachable, error};
}

} // namespace qoify
