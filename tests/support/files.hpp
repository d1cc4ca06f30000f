// Files for tests: whole-file reads and writes, and temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qoify::testing {

using bytes = std::vector<std::uint8_t>;

void write_file(const std::filesystem::path& path, const bytes& data);
[[nodiscard]] bytes read_file(const std::filesystem::path& path);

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
