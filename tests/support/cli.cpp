/*
 * Holds the checks on what a qoify run printed, the choice of binaries to run, and probes of the
 * system the tests run on. Expected lines are compared with the split output after a valid elapsed
 * line has been accepted in place of its placeholder. The binaries come from the build unless the
 * environment names copies; unprivileged_user_unavailable starts each of them once as the other
 * user and keeps the answer for the rest of the test process. wait_until_writing instead watches a
 * child that is still running.
 */
#include "support/cli.hpp"


#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace qoify::testing {

namespace {

// A binary under test: the build's own, unless the environment names a copy
// (CI runs the suite as an unprivileged user from copies it can reach).
std::string binary_under_test(const char* variable, const char* built)
{
    const char* copy = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return copy != nullptr && *copy != '\0' ? copy : built;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops the line ends, so output with and without a final newline gives the same
    // lines, while blank lines are kept as empty strings.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Elapsed time: <n>ms" with n no more than the measured wall time.
bool is_elapsed_line(std::string_view line, double wall_milliseconds)
{
    constexpr std::string_view prefix = "Elapsed time: ";
    // The length test demands at least one digit, and the first non-digit must be the "m" of the
    // suffix. In "Elapsed time: 12ms" the digits start at 14 and the first non-digit is at 16,
    // which is the size 18 less 2.
    if (line.size() <= prefix.size() + 2 || !line.starts_with(prefix) || !line.ends_with("ms") ||
        line.find_first_not_of("0123456789", prefix.size()) != line.size() - 2) {
        return false;
    }
    const std::string digits(line.substr(prefix.size(), line.size() - prefix.size() - 2));
    return digits.size() < 10 && std::stod(digits) <= wall_milliseconds;
}

} // namespace

const std::string& qoify_binary()
{
    static const std::string binary = binary_under_test("QOIFY_TEST_BINARY", QOIFY_BINARY);
    return binary;
}

void expect_output_lines(const std::string& output, const std::vector<std::string>& after_title,
                         double wall_milliseconds)
{
    std::vector<std::string> want{title_line, std::string(56, '-')};
    want.insert(want.end(), after_title.begin(), after_title.end());
    const std::vector<std::string> have = split_lines(output);
    // A placeholder is replaced by the actual line only if that line is valid; otherwise it stays
    // and makes the comparison fail, showing both. The loop stops at the shorter list, and a wrong
    // number of lines is left to the comparison.
    for (std::size_t i = 0; i < want.size() && i < have.size(); ++i) {
        if (want[i] == elapsed_line && is_elapsed_line(have[i], wall_milliseconds)) {
            want[i] = have[i];
        }
    }
    EXPECT_EQ(have, want) << "(an elapsed line may claim at most the measured " << wall_milliseconds << " ms)";
}

void expect_output_lines(const process_result& result, const std::vector<std::string>& after_title)
{
    expect_output_lines(result.standard_output, after_title, result.wall_milliseconds);
}

bool matches(std::string_view text, std::string_view pattern)
{
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        // Tries each length for the run, from nothing up to the whole text, until the rest
        // matches. For "in.bmp" against "*.bmp" the first success is at skip 2.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(text.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && text.front() == pattern.front() && matches(text.substr(1), pattern.substr(1));
}

std::string failure_report(const std::string& kind, const std::string& message)
{
    return "\nqoify: " + kind + " error: " + message + "\n";
}

std::set<std::string> folder_entries(const std::filesystem::path& folder)
{
    // The set sorts the names, so two snapshots compare equal whatever order the system lists them
    // in. Subfolders appear by name but are not entered.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

const std::vector<std::uint8_t>& earlier_output()
{
    static const std::vector<std::uint8_t> output(300, 0x42);
    return output;
}

std::vector<qoify_variant> qoify_variants()
{
    std::vector<qoify_variant> variants{{"shipped", qoify_binary(), !on_windows}};
#if defined(QOIFY_NAMED_TEMPORARY_BINARY)
    variants.push_back({"named_temporary",
                        binary_under_test("QOIFY_TEST_NAMED_TEMPORARY_BINARY", QOIFY_NAMED_TEMPORARY_BINARY), false});
#endif
    return variants;
}

void PrintTo(const qoify_variant& variant, std::ostream* out)
{
    *out << variant.name;
}

std::string unprivileged_user_unavailable()
{
#if defined(_WIN32)
    return "needs POSIX users to run as an unprivileged one";
#else
    // Switching to another user takes root, so both conditions are checked before anything is
    // started.
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        return "needs root and setpriv to run as the unprivileged user nobody";
    }
    // A checkout in a folder that nobody may enter (under /root, say) holds
    // binaries that user cannot start: say so instead of failing. Started
    // through a shell: setpriv itself may still start it with root's
    // capabilities, which a shell or program started as the user has not.
    static const bool reachable = [] {
        std::vector<std::string> through_a_shell = as_unprivileged_user();
        // The shell takes the first argument after the script as $0, so the binary that follows
        // the wrapper is what it executes.
        through_a_shell.insert(through_a_shell.end(), {"/bin/sh", "-c", "exec \"$0\""});
        // One variant that cannot be started is enough to rule out the unprivileged tests.
        for (const qoify_variant& variant : qoify_variants()) {
            if (run_process(variant.binary, {}, {.working_directory = "/", .wrapper = through_a_shell})
                    .exit_status != 0) {
                return false;
            }
        }
        return true;
    }();
    if (!reachable) {
        return "the unprivileged user nobody cannot start the binaries under test (a folder on their path is "
               "closed to it); set QOIFY_TEST_BINARY and QOIFY_TEST_NAMED_TEMPORARY_BINARY to copies it can reach";
    }
    return {};
#endif
}

std::vector<std::string> as_unprivileged_user()
{
    // Clearing the supplementary groups matters too: those inherited from root could still grant
    // access that nobody lacks.
    return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

#if defined(_WIN32)
bound_socket::bound_socket(const std::filesystem::path&) {}
bound_socket::~bound_socket() = default;
#else
bound_socket::bound_socket(const std::filesystem::path& path) : descriptor_(::socket(AF_UNIX, SOCK_STREAM, 0))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The strict comparison leaves room for a terminating zero, which the zeroed address provides.
    // For a longer path the socket stays open but unbound, so callers need to ask bound().
    if (descriptor_ >= 0 && text.size() < sizeof address.sun_path) {
        text.copy(address.sun_path, text.size());
        bound_ = ::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
}

bound_socket::~bound_socket()
{
    // Closing does not remove the socket's name from the folder.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}
#endif

bool open_files_visible()
{
    return std::filesystem::exists("/proc/self/fd");
}

bool wait_until_writing(int process, const std::filesystem::path& folder, const std::string& input)
{
    namespace fs = std::filesystem;
    // The links in /proc show resolved paths, so the folder must be resolved as well or a symlink
    // on its path would prevent a match. The final slash keeps a sibling such as "out2" from
    // passing for "out".
    const std::string prefix = fs::canonical(folder).string() + "/";
    const std::string input_path = prefix + input;
    const fs::path descriptors = "/proc/" + std::to_string(process) + "/fd";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // The child may close a descriptor, or end, during the scan. A failed read of one link
        // only skips it, because a successful increment clears the error; a failure to list the
        // folder ends this pass, and the next one tries again until the deadline.
        for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end; entry.increment(error)) {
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
