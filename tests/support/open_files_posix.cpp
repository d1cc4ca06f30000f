/*
 * Watches a child through the links in its /proc descriptor folder, polling them until one points
 * to a file in the given folder.
 */
#include "support/open_files_posix.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace qoify::testing {

bool open_files_visible()
{
    return std::filesystem::exists("/proc/self/fd");
}

bool wait_until_writing(int process, const std::filesystem::path& folder, const std::string& input)
{
    namespace fs = std::filesystem;
    // Links in /proc hold resolved paths, so the folder is resolved too; the final slash keeps
    // /tmp/a from matching /tmp/ab/x.
    const std::string prefix = fs::canonical(folder).string() + "/";
    const std::string input_path = prefix + input;
    const fs::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end;
             entry.increment(error)) {
            // A descriptor may close before its link is read; it is then skipped, and a successful
            // increment clears the error.
            const std::string target = fs::read_symlink(entry->path(), error).string();
            if (!error && target.starts_with(prefix) && target != input_path) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

} // namespace qoify::testing
