// Files for tests: whole-file reads and writes, folder listings, and
// temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qoify::testing {

using bytes = std::vector<std::uint8_t>;

void write_file(const std::filesystem::path& path, const bytes& data);
[[nodiscard]] bytes read_file(const std::filesystem::path& path);

// UTF-8 text as the bytes a std::string holds.
[[nodiscard]] inline std::string utf8(std::u8string_view text)
{
    return std::string(text.begin(), text.end());
}

// The names in a folder.
[[nodiscard]] std::set<std::string> folder_entries(const std::filesystem::path& folder);

// Why `folder` cannot hold anonymous files (Linux's O_TMPFILE: its file
// system or kernel lacks them, or this is another system), or empty if it
// can.
[[nodiscard]] std::string anonymous_files_unavailable(const std::filesystem::path& folder);

// A fresh empty directory under the system's temporary directory, removed
// when the object goes away.
class temporary_directory {
public:
    temporary_directory();
    ~temporary_directory();
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace qoify::testing
