/*
 * Reads and writes whole files for tests, lists folders, and owns temporary folders whose lifetime
 * is that of an object. Failures to open, write or create throw, while cleanup stays silent.
 */
#include "support/files.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

namespace qoify::testing {

void write_file(const std::filesystem::path& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
        throw std::runtime_error("cannot write test file " + path.string());
    }
}

std::set<std::string> folder_entries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// An empty file gives an empty vector; only a failed open throws.
bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read test file " + path.string());
    }
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

temporary_directory::temporary_directory()
{
    std::random_device random;
    // create_directory returns false when the name is already taken, so another random name is
    // tried, up to 100 times. Other errors throw at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("qoify-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

temporary_directory::~temporary_directory()
{
    std::error_code ignored;
    // A test may have taken away its own access to the folder, which would stop remove_all from
    // emptying it. Errors are ignored because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

} // namespace qoify::testing
