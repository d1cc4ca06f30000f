// The output file on Windows, through the real binary: a read-only output
// is refused and kept, and a run ended from outside, by Ctrl-C or by
// TerminateProcess, leaves the earlier output as it was and no temporary
// behind. (POSIX systems have their own: test_output_appearance_posix.cpp.)
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <windows.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;

class OutputProtection : public testing::VariantTest {
protected:
    // Runs qoify on 400 million black pixels (a 54-byte file: long enough
    // to be caught) and ends it from outside with `end` once its temporary
    // is seen; then waits for the system to finish deleting it. Returns
    // the run, or nothing if no temporary was seen in time.
    [[nodiscard]] std::optional<testing::process_result>
    run_and_end(const testing::temporary_directory& folder, const std::function<void(int)>& end)
    {
        testing::write_file(folder / "in.bmp", testing::make_header_only_bmp(20000, 20000));
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        bool caught_in_time = false;
        const auto when_writing = [&](int child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!caught_in_time && std::chrono::steady_clock::now() < deadline) {
                caught_in_time = testing::folder_entries(folder.path()).size() > 2;
            }
            // Past the microseconds between creating the temporary and
            // marking it for deletion; the conversion takes some hundred
            // milliseconds more.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            end(child);
        };
        const testing::process_result result = run(folder.path(), {.while_running = when_writing});
        for (int attempt = 0; attempt < 100 && testing::folder_entries(folder.path()).size() > 2; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return caught_in_time ? std::optional(result) : std::nullopt;
    }

    static void expect_as_before(const testing::temporary_directory& folder)
    {
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
    }
};
QOIFY_FOR_EACH_VARIANT(OutputProtection);

void terminate(int child)
{
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child));
    TerminateProcess(process, 9);
    CloseHandle(process);
}

// An existing output with the read-only attribute is refused, as opening
// it for writing would be; it is not replaced, and no temporary is left.
TEST_P(OutputProtection, ReadOnlyOutputIsRefusedAndKept)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    fs::permissions(folder / "in.bmp.qoi",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto result = run(folder.path());
    fs::permissions(folder / "in.bmp.qoi", fs::perms::owner_write, fs::perm_options::add);
    testing::expect_sample_refused(result, folder.path(), {"in.bmp", "in.bmp.qoi"},
                                   "Cannot open file `in.bmp.qoi' in mode `wb' (Permission denied)");
}

// Ended as Task Manager ends a program: the system deletes the temporary,
// which is marked for deletion until the commit.
TEST_P(OutputProtection, TerminatedRunLeavesNothingBehind)
{
    const testing::temporary_directory folder;
    const auto result = run_and_end(folder, terminate);
    ASSERT_TRUE(result) << "no temporary seen";
    EXPECT_EQ(result->exit_status, 9);
    expect_as_before(folder);
}

// Ctrl-C reaches every process attached to the console: this one ignores it
// from then on (its own delivery is not ordered with the child's end).
// Without a console (a test run whose output is a pipe) there is nothing
// to send it through; CI runs this test under a terminal.
TEST_P(OutputProtection, CtrlCLeavesNothingBehind)
{
    const testing::temporary_directory folder;
    DWORD send_error = 0;
    const auto press_ctrl_c = [&](int child) {
        SetConsoleCtrlHandler(nullptr, TRUE);
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
            send_error = GetLastError();
            terminate(child);
        }
    };
    // The exit status is not checked: Windows reports STATUS_CONTROL_C_EXIT,
    // wine 0.
    ASSERT_TRUE(run_and_end(folder, press_ctrl_c)) << "no temporary seen";
    if (send_error != 0) {
        GTEST_SKIP() << "no console to send Ctrl-C through (GenerateConsoleCtrlEvent: error " << send_error
                     << ")";
    }
    expect_as_before(folder);
}

} // namespace
} // namespace qoify
