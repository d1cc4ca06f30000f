// The replacing file on Windows: a temporary beside the destination that
// nobody else can read or write while it is written (it is shared for
// deletion only), marked for deletion until commit, so that the system
// removes it when the process ends in any way before then. Where the mark
// cannot be set, and between lifting it and the move, the console's
// interruption handler deletes it on Ctrl-C: the deletion sharing is what
// lets that succeed while the file is still open.
#include "shared/replacing_file.hpp"

#include "shared/failure.hpp"
#include "shared/file_io.hpp"
#include "shared/interrupt_cleanup.hpp"
#include "shared/temporary_name.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include <windows.h>

namespace qoify {

namespace {

// The errno value closest to a failed file operation's error.
int windows_errno(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

[[noreturn]] void raise_cannot_open(const std::string& name, int error_number)
{
    raise_file_failure("Cannot open file `" + name + "' in mode `wb'", error_number);
}

// Which file the name itself is (a link is not followed), or nothing.
std::optional<file_identity> identity_of(const std::filesystem::path& path) noexcept
{
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return file_identity{information.dwVolumeSerialNumber,
                         std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

bool set_delete_on_close(HANDLE handle, bool delete_file) noexcept
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = delete_file ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

} // namespace

// Windows makes and replaces names by path: the folder is found again
// when the temporary is created.
struct output_folder::state {
    std::string destination;
};

output_folder::output_folder(std::string destination) : state_(std::make_unique<state>())
{
    state_->destination = std::move(destination);
}

output_folder::~output_folder() = default;
output_folder::output_folder(output_folder&&) noexcept = default;
output_folder& output_folder::operator=(output_folder&&) noexcept = default;

// Windows opens by path: the input is opened as any input is.
file_handle output_folder::open_input(const std::string& input_path) const
{
    return open_regular_file_for_reading(input_path);
}

struct replacing_file::state {
    std::string destination;
    std::string temporary_name; // empty when writing into the destination
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool delete_on_close = false;

    void inspect_destination(const source_file* source);
    void create_temporary();
};

// Replacing by rename would also replace a file the user may not write:
// the read-only attribute and an open for writing (which changes nothing)
// refuse it as writing would.
void replacing_file::state::inspect_destination(const source_file* source)
{
    using std::filesystem::file_type;
    std::error_code error;
    const auto path = native_path(destination);
    const file_type type = std::filesystem::symlink_status(path, error).type();
    if (type == file_type::not_found) {
        return;
    }
    if (error) {
        raise_file_failure("Cannot open file `" + destination + "' in mode `wb'", error);
    }
    if (type == file_type::directory) {
        raise_cannot_open(destination, EISDIR);
    }
    if (source != nullptr && source->identity && identity_of(path) == source->identity) {
        throw failure(failure_kind::file, "Cannot write file `" + destination + "': it is the input file `" +
                                              source->name + "' itself");
    }
    if (type != file_type::regular) {
        return; // a link is replaced, never followed
    }
    if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0) {
        raise_cannot_open(destination, EACCES);
    }
    const HANDLE check =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (check == INVALID_HANDLE_VALUE) {
        raise_cannot_open(destination, windows_errno(GetLastError()));
    }
    CloseHandle(check);
}

// In the destination's folder, so that the final move stays within one
// file system.
void replacing_file::state::create_temporary()
{
    const auto folder = native_path(destination).parent_path();
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < temporary_name_attempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
        const auto name = folder / native_path(random_temporary_name());
        handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temporary_name = utf8_path(name);
        } else if ((error = GetLastError()) != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        raise_file_failure("Cannot create a file in the folder of `" + destination + "'",
                           windows_errno(error));
    }
    delete_on_close = set_delete_on_close(handle, true);
    if (!delete_on_close) {
        remove_on_interrupt(temporary_name, -1);
    }
}

replacing_file::replacing_file(output_folder folder, const source_file* source)
    : state_(std::make_unique<state>())
{
    state_->destination = std::move(folder.state_->destination);
    state_->inspect_destination(source);
    state_->create_temporary();
}

replacing_file::~replacing_file()
{
    if (state_->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(state_->handle); // removes it, when marked
    }
    if (!state_->temporary_name.empty() && !state_->delete_on_close) {
        DeleteFileW(native_path(state_->temporary_name).c_str());
    }
    keep_on_interrupt();
}

const std::string& replacing_file::destination() const noexcept
{
    return state_->destination;
}

write_outcome replacing_file::write(std::span<const std::uint8_t> data) noexcept
{
    write_outcome outcome;
    while (outcome.written < data.size()) {
        constexpr std::size_t chunk_max = 1u << 30;
        const DWORD chunk = static_cast<DWORD>(std::min(data.size() - outcome.written, chunk_max));
        DWORD count = 0;
        if (!WriteFile(state_->handle, data.data() + outcome.written, chunk, &count, nullptr) || count == 0) {
            outcome.error = windows_errno(GetLastError());
            break;
        }
        outcome.written += count;
    }
    return outcome;
}

// From the moment the mark is lifted until the move, an interruption by
// the console removes the temporary.
commit_outcome replacing_file::commit()
{
    state& file = *state_;
    remove_on_interrupt(file.temporary_name, -1);
    if (file.delete_on_close) {
        if (!set_delete_on_close(file.handle, false)) {
            raise_file_failure("Could not replace file `" + file.destination + "'",
                               windows_errno(GetLastError()));
        }
        file.delete_on_close = false;
    }
    const HANDLE handle = file.handle;
    file.handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
        raise_file_failure("Could not close file `" + file.destination + "'", windows_errno(GetLastError()));
    }
    if (!MoveFileExW(native_path(file.temporary_name).c_str(), native_path(file.destination).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
        raise_file_failure("Could not replace file `" + file.destination + "'",
                           windows_errno(GetLastError()));
    }
    file.temporary_name.clear();
    keep_on_interrupt();
    return {};
}

void use_named_temporaries_only() noexcept {}

} // namespace qoify
