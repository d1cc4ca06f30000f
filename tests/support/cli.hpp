// Expectations shared by the tests that run the qoify binary as a process.
#pragma once

#include "support/process.hpp"
#include "support/sample_image.hpp"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qoify::testing {

#if defined(_WIN32)
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Why a test of signals, FIFOs, devices, file modes or file-size limits
// is skipped on Windows.
inline constexpr const char* posix_only = "needs POSIX signals, FIFOs, devices, file modes or limits";

// The binary under test.
[[nodiscard]] const std::string& qoify_binary();

inline constexpr const char* title_line = "qoify v0.1 (07/07/2024) - by the qoify developers";
// Stands for the line "Elapsed time: <n>ms" in expected output.
inline constexpr const char* elapsed_line = "<elapsed>";

// Checks standard output: the title, the hyphens, then `after_title`. An
// elapsed line must not claim more time than `wall_milliseconds`, the time
// measured around the whole run.
void expect_output_lines(const std::string& output, const std::vector<std::string>& after_title,
                         double wall_milliseconds);

// The same for a finished process, with its measured wall time.
void expect_output_lines(const process_result& result, const std::vector<std::string>& after_title);

// Whether `text` matches `pattern`, in which '*' stands for any run of
// characters and everything else for itself.
[[nodiscard]] bool matches(std::string_view text, std::string_view pattern);

// The report for a failure: a newline, then one line.
[[nodiscard]] std::string failure_report(const std::string& kind, const std::string& message);


// The names in a folder.
[[nodiscard]] std::set<std::string> folder_entries(const std::filesystem::path& folder);

// An earlier output that a failed run must leave exactly as it was.
[[nodiscard]] const std::vector<std::uint8_t>& earlier_output();

// The qoify binaries under test: the shipped one and, on POSIX, a build
// that writes through a named temporary (the fallback for systems without
// anonymous files).
struct qoify_variant {
    std::string name; // for test names
    std::string binary;
    bool anonymous_output = false; // the output has no name until complete
};
[[nodiscard]] std::vector<qoify_variant> qoify_variants();
void PrintTo(const qoify_variant& variant, std::ostream* out); // for test names

// Why the tests cannot run qoify as the unprivileged user "nobody" (they
// need root, to set that up, and setpriv), or empty if they can.
[[nodiscard]] std::string unprivileged_user_unavailable();

// The wrapper that runs a command as "nobody", and that user's (and its
// group's, "nogroup") id on Debian-like systems.
[[nodiscard]] std::vector<std::string> as_unprivileged_user();
inline constexpr unsigned unprivileged_id = 65534;

// Waits until the child `process` has a file open in `folder` other than
// `input` (the output it writes), for at most 20 seconds. Linux only (/proc).
[[nodiscard]] bool wait_until_writing(int process, const std::filesystem::path& folder, const std::string& input);

// A Unix socket bound at `path` (POSIX): its descriptor, closed on
// destruction; -1 if it could not be made.
class bound_socket {
public:
    explicit bound_socket(const std::filesystem::path& path);
    ~bound_socket();
    bound_socket(const bound_socket&) = delete;
    bound_socket& operator=(const bound_socket&) = delete;
    [[nodiscard]] bool bound() const noexcept { return bound_; }

private:
    int descriptor_ = -1;
    bool bound_ = false;
};

// Whether open files of other processes can be seen (/proc/<pid>/fd).
[[nodiscard]] bool open_files_visible();

} // namespace qoify::testing
