// The real binary in odd surroundings: started with standard descriptors
// closed or signals ignored, its console a file, a pipe or both streams in
// one log. POSIX only: Windows has none of these.
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
#include "support/files.hpp"
#include "support/open_files_posix.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

// A closed standard descriptor must not be taken by a file of the program:
// console text would land in it.
TEST(ClosedDescriptors, ConsoleTextNeverReachesAFile)
{
    bytes input = testing::sample_bitmap();
    input.resize(61); // the top row is missing: a warning goes to standard error
    bytes top_row_black = testing::sample_pixels();
    std::fill(top_row_black.begin(), top_row_black.begin() + 6, 0);
    const bytes want_output = testing::sample_qoi(top_row_black);

    for (const int descriptor : {0, 1, 2}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", input);
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        const auto result =
            testing::run_process(testing::qoify_binary(), {"in.bmp"},
                                 {.working_directory = folder.path(), .closed_descriptors = {descriptor}});
        const std::string name = "descriptor " + std::to_string(descriptor) + " closed";
        EXPECT_EQ(result.exit_status, 0) << name << ": " << result.standard_error;
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp"), input))
            << name << ": the input changed";
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), want_output)) << name;
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}))
            << name;
        if (descriptor != 1) {
            testing::expect_output_lines(result, testing::sample_conversion_lines());
        }
    }
}

// A signal ignored at the start (nohup, trap '' HUP) stays ignored: the
// run goes on and converts.
TEST(Signals, IgnoredAtStartStayIgnored)
{
    if (!testing::open_files_visible()) {
        GTEST_SKIP() << "needs /proc to see when the output is being written";
    }
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::make_header_only_bmp(20000, 20000));
    bool caught_in_time = false;
    const auto hang_up = [&](int child) {
        caught_in_time = testing::wait_until_writing(child, folder.path(), "in.bmp");
        ::kill(child, SIGHUP);
    };
    const auto result = testing::run_process(
        testing::qoify_binary(), {"in.bmp"},
        {.working_directory = folder.path(), .while_running = hang_up, .ignored_signals = {SIGHUP}});
    ASSERT_TRUE(caught_in_time);
    EXPECT_EQ(result.end_signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    // The header, 400 million black pixels in runs of 62, the end marker.
    EXPECT_EQ(fs::file_size(folder / "in.bmp.qoi"), 14u + (400'000'000u + 61) / 62 + 8);
}

// Under nohup, a SIGHUP that arrives while the handlers are being
// installed (injected into that very moment) stays ignored too.
TEST(Signals, IgnoredSignalArrivingDuringInstallationStaysIgnored)
{
    if (const std::string reason = testing::fault_injection_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"},
                                             {.working_directory = folder.path(),
                                              .wrapper = testing::with_faults("hup-while-installing"),
                                              .ignored_signals = {SIGHUP}});
    EXPECT_EQ(result.end_signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, testing::sample_conversion_lines());
}

// Each line reaches standard output when it is printed, even when that is
// a file: a run killed part way leaves the lines printed so far.
TEST(ConsoleLines, ReachAFileAsTheyArePrinted)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::make_header_only_bmp(20000, 20000));
    const fs::path log = folder / "log";
    const std::string want = std::string(testing::title_line) + "\n" + std::string(56, '-') +
                             "\nin.bmp : 20000 x 20000 x 3\nSaving as in.bmp.qoi\n";
    std::string seen;
    const auto kill_once_announced = [&](int child) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen != want && std::chrono::steady_clock::now() < deadline) {
            const bytes data = testing::read_file(log);
            seen.assign(data.begin(), data.end());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(child, SIGKILL);
    };
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"},
                                             {.working_directory = folder.path(),
                                              .standard_output_path = log,
                                              .while_running = kill_once_announced});
    EXPECT_EQ(seen, want);
    EXPECT_EQ(result.end_signal, SIGKILL) << "the run ended before it was killed: too fast to tell";
}

// Both streams into one file (> log 2>&1) read in the order of events.
TEST(CombinedLog, WarningsAndReportsFollowTheLinesBeforeThem)
{
    const testing::temporary_directory folder;
    bytes input = testing::sample_bitmap();
    input.resize(61); // the top row is missing
    testing::write_file(folder / "in.bmp", input);
    fs::create_directory(folder / "blocked.bmp.qoi");
    testing::write_file(folder / "blocked.bmp", testing::sample_bitmap());
    const testing::process_options options{.working_directory = folder.path(),
                                           .standard_error_to_output = true};

    const auto warned = testing::run_process(testing::qoify_binary(), {"in.bmp"}, options);
    const std::string header = std::string(testing::title_line) + "\n" + std::string(56, '-') + "\n";
    EXPECT_TRUE(testing::matches(
        warned.standard_output,
        header + "in.bmp : 2 x 2 x 3\nqoify: warning: in.bmp: the file ends early; 6 bytes of "
                 "pixel data are missing and were read as 0\nSaving as in.bmp.qoi\n"
                 "Elapsed time: *ms\n"))
        << warned.standard_output;
    // The console's line first, then the reason.
    fs::create_directory(folder / "folder.bmp");
    const auto unopenable = testing::run_process(testing::qoify_binary(), {"folder.bmp"}, options);
    EXPECT_TRUE(testing::matches(
        unopenable.standard_output,
        header + "Exception caught opening input file!\n\nqoify: file error: Cannot open "
                 "file `folder.bmp' in mode `rb' (*)\nqoify: hint: folder.bmp is a folder;*\n"))
        << unopenable.standard_output;
    const auto failed = testing::run_process(testing::qoify_binary(), {"blocked.bmp"}, options);
    EXPECT_EQ(failed.standard_output,
              header + "blocked.bmp : 2 x 2 x 3\n" +
                  testing::failure_report(
                      "file", "Cannot open file `blocked.bmp.qoi' in mode `wb' (Is a directory)"));
}

} // namespace
} // namespace qoify
