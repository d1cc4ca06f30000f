// The real binary in odd surroundings: interrupted by a signal, started
// with standard descriptors closed, writing into a FIFO, replacing a
// private file, logging both streams into one file. POSIX only: Windows has
// none of these. (Its Ctrl-C handler cannot be driven under wine, which
// has no console to send the event through.)
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/cli.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

#if !defined(_WIN32)
const bytes old_output(300, 0x42);

const std::vector<std::string> small_conversion_lines{"in.bmp : 2 x 2 x 3", "Saving as in.bmp.qoi",
                                                      testing::elapsed_line};

bool temporary_exists(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".tmp") {
            return true;
        }
    }
    return false;
}

// Each terminating signal, sent while the temporary exists, removes it and
// ends the process by that signal; the earlier output stays as it was.
TEST(Interruption, RemovesTheTemporaryAndEndsByTheSameSignal)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        const testing::temporary_directory folder;
        // 400 million black pixels from 54 bytes: long enough to be caught.
        testing::write_file(folder / "in.bmp", testing::make_header_only_bmp(20000, 20000));
        testing::write_file(folder / "in.bmp.qoi", old_output);
        bool caught_in_time = false;
        const auto interrupt = [&](int child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!temporary_exists(folder.path()) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            caught_in_time = temporary_exists(folder.path());
            ::kill(child, signal_number);
        };
        const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"},
                                                 {.working_directory = folder.path(), .while_running = interrupt});
        ASSERT_TRUE(caught_in_time) << "signal " << signal_number << ": no temporary seen";
        EXPECT_EQ(result.end_signal, signal_number) << result.standard_error;
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}))
            << "signal " << signal_number;
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), old_output))
            << "signal " << signal_number;
    }
}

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
        testing::write_file(folder / "in.bmp.qoi", old_output);
        const auto result = testing::run_process(
            testing::qoify_binary(), {"in.bmp"},
            {.working_directory = folder.path(), .closed_descriptors = {descriptor}});
        const std::string name = "descriptor " + std::to_string(descriptor) + " closed";
        EXPECT_EQ(result.exit_status, 0) << name << ": " << result.standard_error;
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp"), input)) << name << ": the input changed";
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), want_output)) << name;
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"})) << name;
        if (descriptor != 1) {
            testing::expect_output_lines(result, small_conversion_lines);
        }
    }
}

// A FIFO at the output name is written into, not replaced; a symbolic
// link to one is replaced, never followed.
TEST(SpecialOutputs, FifoReceivesTheFileAndStaysAFifo)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::mkfifo((folder / "in.bmp.qoi").c_str(), 0644), 0);
    bytes received;
    std::thread reader([&] { received = testing::read_file(folder / "in.bmp.qoi"); });
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});
    // A reader still waiting for a writer (the FIFO was never opened, or was
    // replaced) is released with an empty read.
    if (const int writer = ::open((folder / "in.bmp.qoi").c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) {
        ::close(writer);
    }
    reader.join();
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, small_conversion_lines);
    EXPECT_TRUE(testing::same_bytes(received, testing::sample_qoi()));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
}

TEST(SpecialOutputs, SymbolicLinkToAFifoIsReplacedNotFollowed)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", folder / "in.bmp.qoi");
    // Held open for reading, so that a writer following the link would not
    // block; whatever it wrote would wait here.
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes were written through the link";
    ::close(reader);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::sample_qoi()));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "pipe")));
}

TEST(SpecialOutputs, CharacterDeviceIsWrittenIntoNotReplaced)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    // A node of the null device (1, 3) at the output name: root only, and
    // only where the file system allows devices.
    std::FILE* probe = nullptr;
    if (::mknod((folder / "in.bmp.qoi").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        (probe = std::fopen((folder / "in.bmp.qoi").c_str(), "wb")) == nullptr) {
        GTEST_SKIP() << "cannot make or open a device node here";
    }
    std::fclose(probe);
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, small_conversion_lines);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
}

mode_t current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The replacement keeps the replaced file's permissions, owner and group;
// a new output gets the usual default.
TEST(Permissions, ReplacementKeepsModeOwnerAndGroup)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "private.bmp", testing::sample_bitmap());
    testing::write_file(folder / "private.bmp.qoi", old_output);
    ASSERT_EQ(::chmod((folder / "private.bmp.qoi").c_str(), 0600), 0);
    const bool as_root = ::geteuid() == 0;
    const uid_t owner = as_root ? 65534 : ::geteuid(); // nobody
    const gid_t group = as_root ? 65534 : ::getegid();
    if (as_root) {
        ASSERT_EQ(::chown((folder / "private.bmp.qoi").c_str(), owner, group), 0);
    }
    for (const char* name : {"in.bmp", "private.bmp"}) {
        const auto result = testing::run_process(testing::qoify_binary(), {name}, {.working_directory = folder.path()});
        ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    }
    struct stat replaced {};
    ASSERT_EQ(::stat((folder / "private.bmp.qoi").c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0600u);
    EXPECT_EQ(replaced.st_uid, owner);
    EXPECT_EQ(replaced.st_gid, group);
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "private.bmp.qoi"), testing::sample_qoi()));
    struct stat created {};
    ASSERT_EQ(::stat((folder / "in.bmp.qoi").c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0666u & ~current_umask());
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
    const testing::process_options options{.working_directory = folder.path(), .standard_error_to_output = true};

    const auto warned = testing::run_process(testing::qoify_binary(), {"in.bmp"}, options);
    const std::string header = std::string(testing::title_line) + "\n" + std::string(56, '-') + "\n";
    EXPECT_TRUE(testing::matches(warned.standard_output,
                                 header + "in.bmp : 2 x 2 x 3\nqoify: warning: in.bmp: the file ends early; 6 bytes of "
                                          "pixel data are missing and were read as 0\nSaving as in.bmp.qoi\n"
                                          "Elapsed time: *ms\n"))
        << warned.standard_output;
    const auto failed = testing::run_process(testing::qoify_binary(), {"blocked.bmp"}, options);
    EXPECT_EQ(failed.standard_output,
              header + "blocked.bmp : 2 x 2 x 3\n" +
                  testing::failure_report("file", "Cannot open file `blocked.bmp.qoi' in mode `wb' (Is a directory)"));
}
#endif

} // namespace
} // namespace qoify
