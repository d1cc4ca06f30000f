// Input files on Windows: wide-character paths and 64-bit positions.
#include "shared/file_io.hpp"

#include <cerrno>
#include <system_error>

#include <io.h>
#include <windows.h>

namespace qoify::platform {

// The type is checked first: opening a named pipe could wait for a writer.
opened_input open_input(const std::string& path)
{
    opened_input opened;
    std::error_code error;
    const auto status = std::filesystem::status(native_path(path), error);
    if (error) {
        opened.error = error;
        return opened;
    }
    if (!std::filesystem::is_regular_file(status)) {
        // Here opened.file stays null and opened.error stays empty, so the flags alone carry the
        // reason to the caller.
        opened.not_regular = true;
        opened.directory = std::filesystem::is_directory(status);
        return opened;
    }
    errno = 0;
    // The wide path keeps names outside the active code page openable. errno is cleared beforehand
    // so that an older error is not taken for this one.
    opened.file.reset(_wfopen(native_path(path).c_str(), L"rb"));
    if (!opened.file) {
        opened.error = std::error_code(errno, std::generic_category());
    }
    return opened;
}

int seek(std::FILE* file, std::int64_t position, int origin) noexcept
{
    // fseek takes a long, which has 32 bits on Windows and cannot express positions from 2^31 on.
    return _fseeki64(file, position, origin);
}

std::int64_t tell(std::FILE* file) noexcept
{
    return _ftelli64(file);
}

} // namespace qoify::platform

namespace qoify {

std::optional<file_identity> identify_file(std::FILE* file) noexcept
{
    if (file == nullptr) {
        return std::nullopt;
    }
    // The handle still belongs to the stream and must not be closed here.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
        return std::nullopt;
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4,294,967,301.
    return file_identity{information.dwVolumeSerialNumber,
                         std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

} // namespace qoify
