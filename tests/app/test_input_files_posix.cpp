// Inputs qoify cannot or must not read: a file the user may not read, one
// behind a closed folder, and names that are not regular files (FIFOs,
// sockets, devices). POSIX only: Windows has none of these to offer.
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/sockets_posix.hpp"
#include "support/users_posix.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

// An input the user may not read, and one in a folder the user may not
// enter: both exist, neither can be opened, and the run says why instead
// of claiming the file is not there. Nothing is written.
TEST(InputFiles, UnreadableOrUnreachableInputIsReportedWithItsReason)
{
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const testing::temporary_directory folder;
    testing::write_file(folder / "secret.bmp", testing::make_noise_bmp());
    fs::permissions(folder / "secret.bmp", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(folder / "closed");
    testing::write_file(folder / "closed" / "in.bmp", testing::make_noise_bmp());
    fs::permissions(folder / "closed", fs::perms::owner_all);
    const auto before = testing::folder_entries(folder.path());
    for (const std::string input : {"secret.bmp", "closed/in.bmp"}) {
        const auto result = testing::run_process(
            testing::qoify_binary(), {input},
            {.working_directory = folder.path(), .wrapper = testing::as_unprivileged_user()});
        EXPECT_EQ(result.exit_status, 1) << input;
        testing::expect_output_lines(result, {"Exception caught opening input file!"});
        EXPECT_EQ(result.standard_error,
                  testing::failure_report("file", "Cannot open file `" + input +
                                                      "' in mode `rb' (Permission denied)"));
    }
    EXPECT_EQ(testing::folder_entries(folder.path()), before);
    EXPECT_EQ(testing::folder_entries(folder / "closed"), std::set<std::string>{"in.bmp"});
}

// A FIFO, a socket or a device is refused at once as a folder is: no wait
// for a writer, and a FIFO's data stays unread.
TEST(InputFiles, OnlyRegularFilesAreRead)
{
    const testing::temporary_directory folder;
    const std::string fifo = (folder / "fifo.bmp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Both ends held here: a reader would find a writer and data waiting.
    const int fifo_ends = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifo_ends, 0);
    const bytes sample = testing::sample_bitmap();
    ASSERT_EQ(::write(fifo_ends, sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));

    const testing::bound_socket listener(folder / "socket.bmp");
    ASSERT_TRUE(listener.bound());

    for (const std::string input : {"fifo.bmp", "socket.bmp", "/dev/zero"}) {
        const auto result =
            testing::run_process(testing::qoify_binary(), {input}, {.working_directory = folder.path()});
        EXPECT_EQ(result.exit_status, 1) << input;
        testing::expect_output_lines(result, {"Exception caught opening input file!"});
        EXPECT_EQ(result.standard_error,
                  testing::failure_report("file", "Cannot open file `" + input +
                                                      "' in mode `rb': it is not a regular file"));
    }
    bytes left(sample.size() + 1);
    EXPECT_EQ(::read(fifo_ends, left.data(), left.size()), static_cast<ssize_t>(sample.size()))
        << "the FIFO's data was read";
    ::close(fifo_ends);
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"fifo.bmp", "socket.bmp"}));
}

// With no writer, the open must not wait for one.
TEST(InputFiles, FifoWithoutWriterIsRefusedAtOnce)
{
    const testing::temporary_directory folder;
    ASSERT_EQ(::mkfifo((folder / "in.bmp").c_str(), 0644), 0);
    // Should qoify wait, a writer releases it after a while.
    std::atomic<bool> finished = false;
    std::thread release([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (const int writer = ::open((folder / "in.bmp").c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
            ::close(writer);
        }
    });
    const auto result =
        testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});
    finished = true;
    release.join();
    EXPECT_LT(result.wall_milliseconds, 5000) << "qoify waited for a writer";
    EXPECT_EQ(result.exit_status, 1);
    testing::expect_output_lines(result, {"Exception caught opening input file!"});
}

} // namespace
} // namespace qoify
