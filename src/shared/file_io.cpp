#include "shared/file_io.hpp"

#include "shared/failure.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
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

#if defined(_WIN32)
// The errno value closest to a failed CreateFileW's error.
int windows_errno(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}
#endif

} // namespace

file_handle open_file(const std::string& path, const char* mode)
{
#if defined(_WIN32)
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return file_handle(_wfopen(native_path(path).c_str(), wide_mode.c_str()));
#else
    return file_handle(std::fopen(path.c_str(), mode));
#endif
}

file_handle create_new_file(const std::string& path)
{
#if defined(_WIN32)
    // The C runtime's open cannot share deletion, nor may it know the
    // exclusive "x" mode of fopen.
    const HANDLE handle = CreateFileW(native_path(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = windows_errno(GetLastError());
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
        _close(descriptor);
    }
    return file_handle(file);
#else
    return open_file(path, "wbx");
#endif
}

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

void remove_file_quietly(const std::string& path) noexcept
{
    std::error_code ignored;
    std::filesystem::remove(native_path(path), ignored);
}

std::string sibling_path(const std::string& path, const std::string& name)
{
    const std::u8string sibling = (native_path(path).parent_path() / native_path(name)).u8string();
    return std::string(sibling.begin(), sibling.end());
}

std::error_code rename_file(const std::string& from, const std::string& to)
{
    std::error_code error;
    std::filesystem::rename(native_path(from), native_path(to), error);
    return error;
}

bool path_exists(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    return !error && std::filesystem::exists(status);
}

bool has_read_only_attribute([[maybe_unused]] const std::string& path)
{
#if defined(_WIN32)
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    return !error && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
#else
    return false;
#endif
}

std::optional<file_access> read_file_access([[maybe_unused]] const std::string& path)
{
#if defined(_WIN32)
    return std::nullopt;
#else
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return file_access{static_cast<unsigned>(status.st_mode & 07777), status.st_uid, status.st_gid};
#endif
}

void give_file_access([[maybe_unused]] std::FILE* file, [[maybe_unused]] const file_access& access) noexcept
{
#if !defined(_WIN32)
    const int descriptor = ::fileno(file);
    // Owner first: a change of owner may clear the set-id bits. Where the
    // owner cannot be given, the group may still be.
    if (::fchown(descriptor, static_cast<uid_t>(access.owner), static_cast<gid_t>(access.group)) != 0) {
        (void)::fchown(descriptor, static_cast<uid_t>(-1), static_cast<gid_t>(access.group));
    }
    (void)::fchmod(descriptor, static_cast<mode_t>(access.mode));
#endif
}

std::filesystem::file_type entry_type(const std::string& path, std::error_code& error)
{
    const std::filesystem::file_type type = std::filesystem::symlink_status(native_path(path), error).type();
    if (type == std::filesystem::file_type::not_found) {
        error.clear();
    }
    return type;
}

bool is_directory(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(native_path(path), error);
}

} // namespace qoify
