// What appears at the output's name, and when, through the real binary on
// POSIX systems: an earlier output is replaced only by a complete file,
// nobody sees the new one before, nothing another user plants there
// receives the image, and every way a run can fail (a signal, a refusal, a
// full disk, a console that cannot be written, an injected fault) leaves
// the earlier output exactly as it was and no file behind. Who may read
// the output is test_output_access_posix.cpp. Each test runs the shipped
// binary and the named-temporary fallback unless it concerns only one of
// them. (Windows has its own: test_output_protection_windows.cpp.)
#include "app/output_files_posix.hpp"
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
#include "support/files.hpp"
#include "support/open_files_posix.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/sockets_posix.hpp"
#include "support/users_posix.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::another_user;
using testing::as_user_with_umask;
using testing::bytes;
using testing::expect_converted;
using testing::input_and_output;
using testing::nobody;
using testing::root_needed;
using testing::status_of;
using testing::text_of;

class OutputAppearance : public testing::OutputFile {};
QOIFY_FOR_EACH_VARIANT(OutputAppearance);

// Faults injected into the calls the output makes.
class OutputAppearanceFaults : public testing::OutputFileFaults {};
QOIFY_FOR_EACH_VARIANT(OutputAppearanceFaults);

// An existing output that the user may not write is refused, as opening it
// for writing would be; it is not replaced, and no temporary is left.
TEST_P(OutputAppearance, ReadOnlyOutputIsRefusedAndKept)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    // Root ignores permissions: run as nobody, in a folder anyone may write,
    // so that only the file's own protection stands in the way.
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    fs::permissions(folder.path(), fs::perms::all);
    fs::permissions(folder / "in.bmp.qoi",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto result =
        run(folder.path(), testing::process_options{.wrapper = testing::as_unprivileged_user()});
    fs::permissions(folder / "in.bmp.qoi", fs::perms::owner_write, fs::perm_options::add);
    testing::expect_sample_refused(result, folder.path(), {"in.bmp", "in.bmp.qoi"},
                                   "Cannot open file `in.bmp.qoi' in mode `wb' (Permission denied)");
}

// Write faults from a file-size limit: the message counts only the bytes
// that reached the file.
TEST_P(OutputAppearance, WriteFailuresCountOnlyTheBytesWritten)
{
    struct limit_case {
        std::uint64_t limit;
        bytes input;
        std::string report_pattern;
    };
    const bytes noise = testing::make_noise_bmp();
    const bytes one_pixel = testing::make_bmp({.width = 1, .height = 1}, bytes{0, 0, 0});
    const limit_case cases[] = {
        {0, one_pixel,
         "Wrote 0 instead of 1 objects of type qoi_header to file `in.bmp.qoi' (File too large)"},
        // The header's 14 bytes fit, 2 of the 9-byte stream do.
        {16, one_pixel, "Wrote 2 instead of 9 objects of type ubyte to file `in.bmp.qoi' (File too large)"},
        {4096, noise, "Wrote 4082 instead of * objects of type ubyte to file `in.bmp.qoi' (File too large)"},
    };
    for (const limit_case& c : cases) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", c.input);
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        const auto result = run(folder.path(), testing::process_options{.file_size_limit = c.limit});
        EXPECT_EQ(result.exit_status, 1) << "limit " << c.limit;
        EXPECT_TRUE(
            testing::matches(result.standard_error, testing::failure_report("file", c.report_pattern)))
            << "limit " << c.limit << ": " << result.standard_error;
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
    }
}

// A tiny tmpfs in a private mount namespace fills up while the output is
// written.
TEST_P(OutputAppearance, FullDiskIsReportedAndTheOldOutputKept)
{
    if (const std::string refusal = testing::private_mounts_unavailable(); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const testing::temporary_directory stage;
    fs::create_directory(stage / "disk");
    testing::write_file(stage / "noise.bmp", testing::make_noise_bmp());
    testing::write_file(stage / "noise.bmp.qoi", testing::earlier_output());
    const std::string script = "mount -t tmpfs -o size=64k qoify-full disk || exit 100\n"
                               "cp noise.bmp noise.bmp.qoi disk/ && cd disk || exit 101\n"
                               "'" +
                               GetParam().binary +
                               "' noise.bmp > ../out 2> ../err\n"
                               "echo $? > ../status\n"
                               "ls -A > ../listing\n"
                               "cp noise.bmp.qoi ../kept.qoi\n";
    const auto shell = testing::run_process("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                                            {.working_directory = stage.path()});
    if (shell.exit_status == 100 || shell.exit_status == 101 || !fs::exists(stage / "status")) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << shell.standard_error;
    }
    const auto text = [&](const char* name) {
        const bytes data = testing::read_file(stage / name);
        return std::string(data.begin(), data.end());
    };
    EXPECT_EQ(text("status"), "1\n");
    testing::expect_output_lines(text("out"), {"noise.bmp : 100 x 100 x 3", "Saving as noise.bmp.qoi"}, 0);
    EXPECT_TRUE(testing::matches(text("err"),
                                 "\nqoify: file error: Wrote * instead of * objects of type ubyte to "
                                 "file `noise.bmp.qoi' (No space left on device)\n"))
        << text("err");
    EXPECT_EQ(text("listing"), "noise.bmp\nnoise.bmp.qoi\n");
    EXPECT_EQ(testing::read_file(stage / "kept.qoi"), testing::earlier_output());
}

// Every signal whose default action ends the process and that can be
// caught: the faults (which end it with a core dump) and a few real-time
// signals included.
std::vector<int> catchable_ending_signals()
{
    std::vector<int> signals{SIGINT,    SIGTERM, SIGHUP,  SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGABRT, SIGBUS,  SIGSEGV, SIGSYS,  SIGTRAP};
#if !defined(QOIFY_TESTS_UNDER_EMULATION)
    // qemu-user takes a SIGILL or SIGFPE sent to it for a fault of its own
    // and ends with SIGSEGV before the program sees it.
    signals.insert(signals.end(), {SIGILL, SIGFPE});
#if defined(SIGRTMAX)
    // The last real-time signal too, which qemu-user keeps for itself.
    signals.push_back(SIGRTMAX);
#endif
#endif
#if defined(__linux__)
    // Not the last real-time signals: qemu-user, which runs the cross-built
    // tests, keeps those for itself and cannot deliver them.
    signals.insert(signals.end(), {SIGSTKFLT, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 7, SIGRTMIN + 15});
#endif
    return signals;
}

// How long a run that was sent a signal that ends it may take.
constexpr std::chrono::seconds signal_time_limit{10};

// Each signal that ends the process, sent while the output is written,
// leaves the folder as it was and ends the process by that signal. The
// output in progress is never visible to others: it has no name (the
// shipped binary), or one that only its owner may open (the fallback). With
// no name, even SIGKILL leaves nothing behind.
TEST_P(OutputAppearance, SignalsLeaveNothingBehind)
{
    if (!testing::open_files_visible()) {
        GTEST_SKIP() << "needs /proc to see when the output is being written";
    }
    std::vector<int> signals = catchable_ending_signals();
    if (GetParam().anonymous_output) {
        signals.push_back(SIGKILL);
    }
    const std::set<std::string> entries{"in.bmp", "in.bmp.qoi"};
    const std::vector<std::string> slow_writes = testing::fault_injection_unavailable().empty()
                                                     ? testing::with_faults("slow-writes")
                                                     : std::vector<std::string>{};
    for (const int signal_number : signals) {
        const testing::temporary_directory folder;
        // 400 million black pixels from 54 bytes: long enough to be caught.
        testing::write_file(folder / "in.bmp", testing::make_header_only_bmp(20000, 20000));
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        bool caught_in_time = false;
        std::set<std::string> entries_while_written;
        bool private_while_written = true;
        const auto interrupt = [&](int child) {
            caught_in_time = testing::wait_until_writing(child, folder.path(), "in.bmp");
            entries_while_written = testing::folder_entries(folder.path());
            for (const std::string& name : entries_while_written) {
                struct stat status {};
                if (name != "in.bmp" && name != "in.bmp.qoi" &&
                    ::lstat((folder / name).c_str(), &status) == 0) {
                    private_while_written = private_while_written && (status.st_mode & 077) == 0;
                }
            }
            ::kill(child, signal_number);
        };
        // A run that outlives its signal fails at once, not once per signal.
        // Where faults can be injected, every write waits a while, so that
        // the conversion is still writing when the signal arrives however
        // fast it is.
        const auto result = run(folder.path(), testing::process_options{.wrapper = slow_writes,
                                                                        .while_running = interrupt,
                                                                        .time_limit = signal_time_limit});
        const std::string name = "signal " + std::to_string(signal_number);
        ASSERT_FALSE(result.timed_out)
            << name << ": still running " << signal_time_limit.count() << " s after it";
        ASSERT_TRUE(caught_in_time) << name << ": the output was never opened";
        EXPECT_EQ(result.end_signal, signal_number) << name << ": " << result.standard_error;
        EXPECT_TRUE(private_while_written) << name << ": others could open the output in progress";
        if (GetParam().anonymous_output) {
            EXPECT_EQ(entries_while_written, entries) << name << ": the output in progress had a name";
        }
        EXPECT_EQ(testing::folder_entries(folder.path()), entries) << name;
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()))
            << name;
    }
}

// What has the output's name decides what happens. Nothing is ever opened
// through a symbolic link: one that dangles, or leads to a FIFO nobody
// reads, is replaced at once without creating or waiting for its target.
TEST_P(OutputAppearance, SymbolicLinksAreReplacedNeverFollowed)
{
    for (const bool fifo_target : {false, true}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        if (fifo_target) {
            ASSERT_EQ(::mkfifo((folder / "target").c_str(), 0644), 0);
        }
        fs::create_symlink("target", folder / "in.bmp.qoi");
        const auto result = run(folder.path());
        const std::string name = fifo_target ? "link to a FIFO" : "dangling link";
        EXPECT_EQ(result.exit_status, 0) << name << ": " << result.standard_error;
        testing::expect_output_lines(result, testing::sample_conversion_lines());
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "in.bmp.qoi")))
            << name << ": not replaced";
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::sample_qoi()))
            << name;
        EXPECT_EQ(fs::is_fifo(fs::symlink_status(folder / "target")), fifo_target)
            << name << ": the target changed";
    }
}

// A FIFO held open by a reader: a writer following the link would not
// block, and whatever it wrote would wait here.
TEST_P(OutputAppearance, SymbolicLinkToAReadFifoIsNotWrittenThrough)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", folder / "in.bmp.qoi");
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto result = run(folder.path());
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "bytes were written through the link";
    ::close(reader);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "in.bmp.qoi")))
        << "the link was not replaced";
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::sample_qoi()));
}

// Everything written into an open FIFO until its writer closes it, or
// nothing if no writer has come and gone within 10 seconds: a writer that
// never comes (the binary could not start, the FIFO was replaced) fails the
// test instead of hanging it. Before a writer connects, Linux reports no
// event on the FIFO, so an early end of file cannot be mistaken for one.
std::optional<bytes> read_fifo_until_closed(int reader)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bytes received;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd event{.fd = reader, .events = POLLIN, .revents = 0};
        if (::poll(&event, 1, 100) <= 0) {
            continue;
        }
        std::uint8_t chunk[4096];
        const ssize_t count = ::read(reader, chunk, sizeof chunk);
        if (count > 0) {
            received.insert(received.end(), chunk, chunk + count);
        } else if (count == 0) {
            return received;
        }
    }
    return std::nullopt;
}

// A FIFO at the output name is written into, and stays a FIFO.
TEST_P(OutputAppearance, FifoReceivesTheFile)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::mkfifo((folder / "in.bmp.qoi").c_str(), 0644), 0);
    const int reader = ::open((folder / "in.bmp.qoi").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::optional<bytes> received;
    std::thread reading([&] { received = read_fifo_until_closed(reader); });
    const auto result = run(folder.path());
    reading.join();
    ::close(reader);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, testing::sample_conversion_lines());
    ASSERT_TRUE(received.has_value()) << "nothing was written into the FIFO and closed within 10 seconds";
    EXPECT_TRUE(testing::same_bytes(*received, testing::sample_qoi()));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
}

// Device nodes need root, and a file system that allows them.
bool make_device_node(const fs::path& path, mode_t type, dev_t device)
{
    return ::mknod(path.c_str(), type | 0666, device) == 0;
}

// The null device (1, 3) at the output name is written into.
TEST_P(OutputAppearance, CharacterDeviceIsWrittenIntoNotReplaced)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    if (!make_device_node(folder / "in.bmp.qoi", S_IFCHR, makedev(1, 3))) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    std::FILE* check = std::fopen((folder / "in.bmp.qoi").c_str(), "wb");
    if (check == nullptr) {
        GTEST_SKIP() << "device nodes cannot be opened on this file system";
    }
    std::fclose(check);
    const auto result = run(folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, testing::sample_conversion_lines());
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
}

// A block device (it could be a disk) and a socket are refused, untouched,
// before any pixel is read.
TEST_P(OutputAppearance, BlockDevicesAndSocketsAreRefused)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";

    {
        const testing::bound_socket listener(output);
        ASSERT_TRUE(listener.bound());
        testing::expect_sample_refused(run(folder.path()), folder.path(), {"in.bmp", "in.bmp.qoi"},
                                       "Cannot write file `in.bmp.qoi': it is a socket");
        EXPECT_TRUE(fs::is_socket(fs::symlink_status(output)));
    }
    fs::remove(output);

    // A loop device's number; nothing is opened through it.
    if (!make_device_node(output, S_IFBLK, makedev(7, 200))) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    testing::expect_sample_refused(run(folder.path()), folder.path(), {"in.bmp", "in.bmp.qoi"},
                                   "Cannot write file `in.bmp.qoi': it is a block device");
    EXPECT_TRUE(fs::is_block_file(fs::symlink_status(output)));
}

// What the system can tell before converting is told before converting,
// naming what is wrong: the folder, the file, or the replacement.
TEST_P(OutputAppearance, UnwritableOrIrreplaceableOutputsAreRefusedFirst)
{
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr uid_t nobody = testing::unprivileged_id;
    struct refusal_case {
        const char* name;
        mode_t folder_mode;  // the folder belongs to root
        bool earlier_output; // an earlier output exists
        uid_t output_owner;
        mode_t output_mode;
        const char* report;
    };
    const refusal_case cases[] = {
        {"folder refuses new files, no output", 0755, false, 0, 0,
         "Cannot create a file in the folder of `in.bmp.qoi' (Permission denied)"},
        {"folder refuses new files, output writable", 0755, true, nobody, 0644,
         "Cannot create a file in the folder of `in.bmp.qoi' (Permission denied)"},
        {"sticky folder, output of another user", 01777, true, 0, 0666,
         "Cannot replace file `in.bmp.qoi' (Operation not permitted)"},
    };
    for (const refusal_case& c : cases) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        if (c.earlier_output) {
            testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
            ASSERT_EQ(::chown((folder / "in.bmp.qoi").c_str(), c.output_owner, c.output_owner), 0);
            ASSERT_EQ(::chmod((folder / "in.bmp.qoi").c_str(), c.output_mode), 0);
        }
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folder_mode), 0);
        const auto before = testing::folder_entries(folder.path());
        SCOPED_TRACE(c.name);
        testing::expect_sample_refused(
            run(folder.path(), testing::process_options{.wrapper = testing::as_unprivileged_user()}),
            folder.path(), before, c.report);
        ::chmod(folder.path().c_str(), 0755);
    }
}

// An append-only or immutable file cannot be replaced, even by root.
TEST_P(OutputAppearance, AppendOnlyOutputIsRefusedFirst)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const std::string output = (folder / "in.bmp.qoi").string();
    if (testing::run_process("/usr/bin/chattr", {"+a", output}, {.working_directory = folder.path()})
            .exit_status != 0) {
        GTEST_SKIP() << "needs chattr, root and a file system with attributes";
    }
    const auto result = run(folder.path());
    (void)testing::run_process("/usr/bin/chattr", {"-a", output}, {.working_directory = folder.path()});
    testing::expect_sample_refused(result, folder.path(), {"in.bmp", "in.bmp.qoi"},
                                   "Cannot open file `in.bmp.qoi' in mode `wb' (Operation not permitted)");
}

// "Saving as" is printed, and must reach the console, before the output
// is replaced: a console that cannot be written fails the run with the
// earlier output in place, reported once.
TEST_P(OutputAppearance, ConsoleFailuresKeepTheOldOutput)
{
    for (const bool broken_pipe : {false, true}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        testing::process_options options;
        if (broken_pipe) {
            options.standard_output_broken_pipe = true;
        } else if (fs::exists("/dev/full")) {
            options.standard_output_path = "/dev/full";
        } else {
            continue;
        }
        const auto result = run(folder.path(), options);
        if (broken_pipe) {
            EXPECT_EQ(result.end_signal, SIGPIPE);
        } else {
            EXPECT_EQ(result.exit_status, 1);
            // The report names no file: the hint says it was the console.
            EXPECT_EQ(result.standard_error,
                      testing::failure_report("file", "Enforcement failed (No space left on device)") +
                          "qoify: hint: standard output could not be written (the failure above is the "
                          "console's, not the image's); nothing was converted\n");
        }
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
    }
}

// A folder everyone may write with the sticky bit (like /tmp): entries
// planted there by another user (a FIFO, a regular file) are refused before
// converting, root included; neither receives a byte.
TEST_P(OutputAppearance, EntriesPlantedInASharedStickyFolderAreRefused)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const bool fifo : {true, false}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        const fs::path output = folder / "in.bmp.qoi";
        if (fifo) {
            ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
        } else {
            testing::write_file(output, testing::earlier_output());
        }
        ASSERT_EQ(::chown(output.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(output.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
        // A reader waits on the FIFO, as the planter's would: a wrong open
        // would not block, and the bytes would wait here.
        const int reader = fifo ? ::open(output.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        for (const auto& wrapper : {std::vector<std::string>{}, as_user_with_umask(another_user, "022")}) {
            const std::string who = wrapper.empty() ? "root" : "another user";
            SCOPED_TRACE((fifo ? "FIFO, " : "regular file, ") + who);
            const auto result = run(folder.path(), wrapper);
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.standard_error,
                      testing::failure_report(
                          "file", fifo ? "Cannot write file `in.bmp.qoi': it is another user's FIFO"
                                       : "Cannot replace file `in.bmp.qoi' (Operation not permitted)"));
            EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
            EXPECT_EQ(status_of(output).st_uid, nobody);
        }
        if (fifo) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the planted FIFO received the image";
            ::close(reader);
        } else {
            EXPECT_TRUE(testing::same_bytes(testing::read_file(output), testing::earlier_output()));
        }
        ::chmod(folder.path().c_str(), 0755);
    }
}

// Another user's FIFO receives nothing in any folder, not only in a shared
// sticky one: refused before converting, as protected_fifos would.
TEST_P(OutputAppearance, AnotherUsersFifoIsRefusedInEveryFolder)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const mode_t folder_mode : {mode_t{02775}, mode_t{01770}, mode_t{0777}}) {
        SCOPED_TRACE(folder_mode);
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        const fs::path output = folder / "in.bmp.qoi";
        ASSERT_EQ(::mkfifo(output.c_str(), 0666), 0);
        ASSERT_EQ(::chown(output.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(output.c_str(), 0666), 0); // writable by all: only the rule refuses it
        ASSERT_EQ(::chown(folder.path().c_str(), 0, another_user), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), folder_mode), 0);
        const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK);
        const auto result = run(folder.path(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(another_user),
                                                "--regid=" + std::to_string(another_user), "--clear-groups"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(
            result.standard_error,
            testing::failure_report("file", "Cannot write file `in.bmp.qoi': it is another user's FIFO"));
        char byte = 0;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "another user's FIFO received the image";
        ::close(reader);
        ::chmod(folder.path().c_str(), 0755);
    }
}

// A FIFO's reader may come later: qoify waits for it, as any writer would.
TEST_P(OutputAppearance, FifoReaderMayComeLater)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";
    ASSERT_EQ(::mkfifo(output.c_str(), 0644), 0);
    bytes received;
    bool read_in_time = false;
    std::thread late_reader([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reader >= 0 && std::chrono::steady_clock::now() < deadline) {
            std::uint8_t chunk[4096];
            const ssize_t count = ::read(reader, chunk, sizeof chunk);
            if (count > 0) {
                received.insert(received.end(), chunk, chunk + count);
            } else if (count == 0 && !received.empty()) {
                read_in_time = true;
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (reader >= 0) {
            ::close(reader);
        }
    });
    const auto result = run(folder.path());
    late_reader.join();
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(read_in_time);
    EXPECT_TRUE(testing::same_bytes(received, testing::sample_qoi()));
}

// A folder that takes new names but lets none be replaced or removed is
// refused before converting wherever a name would have to be replaced or
// removed; a new output through an anonymous file needs neither. An
// immutable folder takes nothing, also refused first.
TEST_P(OutputAppearance, AppendOnlyOrImmutableFolderIsRefusedFirst)
{
    const std::string append_only = "Cannot write file `in.bmp.qoi': its folder is append-only, so no file "
                                    "in it can be replaced or removed";
    const std::string immutable =
        "Cannot create a file in the folder of `in.bmp.qoi' (Operation not permitted)";
    for (const char* attribute : {"a", "i"}) {
        for (const bool earlier : {true, false}) {
            const testing::temporary_directory stage;
            const fs::path folder = stage / "folder";
            fs::create_directory(folder);
            testing::write_file(folder / "in.bmp", testing::sample_bitmap());
            if (earlier) {
                testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
            }
            const auto chattr = [&](const std::string& change) {
                return testing::run_process("/usr/bin/chattr", {change, folder.string()},
                                            {.working_directory = stage.path()})
                           .exit_status == 0;
            };
            if (!chattr(std::string("+") + attribute)) {
                GTEST_SKIP() << "needs chattr, root and a file system with attributes";
            }
            const auto before = testing::folder_entries(folder);
            const auto result = run(folder);
            const auto after = testing::folder_entries(folder);
            const bytes output =
                fs::exists(folder / "in.bmp.qoi") ? testing::read_file(folder / "in.bmp.qoi") : bytes{};
            (void)chattr(std::string("-") + attribute);
            SCOPED_TRACE(std::string("chattr +") + attribute +
                         (earlier ? ", earlier output" : ", no earlier output"));
            if (*attribute == 'a' && !earlier && GetParam().anonymous_output) {
                EXPECT_EQ(result.exit_status, 0) << result.standard_error;
                EXPECT_TRUE(testing::same_bytes(output, testing::sample_qoi()));
                continue;
            }
            EXPECT_EQ(result.exit_status, 1);
            testing::expect_output_lines(result, {"in.bmp : 2 x 2 x 3"});
            EXPECT_EQ(result.standard_error,
                      testing::failure_report("file", *attribute == 'a' ? append_only : immutable));
            EXPECT_EQ(after, before);
        }
    }
}

// A file system without anonymous files (EOPNOTSUPP) gets the named
// temporary, in the output's folder, hidden, and a new name on every run.
TEST_P(OutputAppearanceFaults, TemporaryIsHiddenBesideTheOutputAndNamedAnewEachRun)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    const std::string log = (stage / "log").string();
    for (int round = 0; round < 2; ++round) {
        const auto result = run(stage.path(), testing::with_faults("no-tmpfile,log=" + log), "images/in.bmp");
        expect_converted(result, stage / "images" / "in.bmp.qoi");
    }
    EXPECT_EQ(testing::folder_entries(stage / "images"), input_and_output);
    const std::string prefix = "create " + fs::canonical(stage / "images").string() + "/.qoify-";
    std::istringstream lines(text_of(log));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("loaded ")) {
            continue;
        }
        EXPECT_TRUE(line.starts_with(prefix) && line.ends_with(".tmp")) << line;
        // Eight lower-case hex digits between the two.
        const std::string digits = line.substr(std::min(line.size(), prefix.size()), 8);
        EXPECT_TRUE(line.size() == prefix.size() + 12 &&
                    digits.find_first_not_of("0123456789abcdef") == std::string::npos)
            << line;
        names.insert(line);
    }
    EXPECT_EQ(names.size(), 2u) << text_of(log);
}

// A file planted under the temporary's name is never opened: creation is
// exclusive, another name is taken, and the planted file stays as it was.
TEST_P(OutputAppearanceFaults, FilePlantedUnderTheTemporarysNameIsNeverUsed)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const auto result = run(folder.path(), testing::with_faults("no-tmpfile,plant-temporary"));
    expect_converted(result, folder / "in.bmp.qoi");
    std::size_t planted = 0;
    for (const std::string& name : testing::folder_entries(folder.path())) {
        if (name.starts_with(".qoify-")) {
            ++planted;
            EXPECT_EQ(text_of(folder / name), "planted") << name;
        }
    }
    EXPECT_GE(planted, 1u) << "nothing was planted: the test did not test";
}

// Replacing: the passing name is made in the output's folder (a rename
// across file systems would fail), not in the working folder.
TEST_P(OutputAppearanceFaults, PassingNameIsMadeInTheOutputsFolder)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    testing::write_file(stage / "images" / "in.bmp.qoi", testing::earlier_output());
    const std::string log = (stage / "log").string();
    const auto result = run(stage.path(), testing::with_faults("log=" + log), "images/in.bmp");
    expect_converted(result, stage / "images" / "in.bmp.qoi");
    const std::string folder = fs::canonical(stage / "images").string() + "/.qoify-";
    const std::string logged = text_of(log);
    EXPECT_NE(logged.find(folder), std::string::npos) << logged;
    EXPECT_EQ(logged.find(fs::canonical(stage.path()).string() + "/.qoify-"), std::string::npos) << logged;
}

// A rename that fails (EBUSY: the output is a mount point) is reported and
// leaves neither the passing name nor the temporary behind.
TEST_P(OutputAppearanceFaults, FailedRenameLeavesNothingBehind)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const auto result = run(folder.path(), testing::with_faults("rename-busy"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(
        result.standard_error,
        testing::failure_report("file", "Could not replace file `in.bmp.qoi' (Device or resource busy)"));
    EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
}

// A signal that arrives while a name is made is held back until the name
// is either registered for removal (the temporary) or replaced into place
// (the passing name): the run ends by it with nothing left over.
TEST_P(OutputAppearanceFaults, SignalsAreHeldBackWhileNamesAreMade)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    // The shipped binary makes a name only to replace the output: the
    // signal comes after the complete file is in place.
    const auto at_link = run(folder.path(), testing::with_faults("term-at-link"));
    if (GetParam().anonymous_output) {
        EXPECT_EQ(at_link.end_signal, SIGTERM) << at_link.standard_error;
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::sample_qoi()));
        EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
    }
    // The fallback's temporary: the signal comes once it is registered,
    // which removes it.
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const auto at_create = run(folder.path(), testing::with_faults("no-tmpfile,term-at-create"));
    EXPECT_EQ(at_create.end_signal, SIGTERM) << at_create.standard_error;
    EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
}

// Kernels older than O_TMPFILE take it for a folder opened for writing
// (EISDIR): the named temporary takes over.
TEST_P(OutputAppearanceFaults, OldKernelsWithoutAnonymousFilesGetTheFallback)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const std::string log = (folder / "log").string();
    const auto result = run(folder.path(), testing::with_faults("tmpfile-eisdir,log=" + log));
    expect_converted(result, folder / "in.bmp.qoi");
    EXPECT_NE(text_of(log).find("create "), std::string::npos) << "no named temporary was made";
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi", "log"}));
}

// A close of the named temporary that fails (a remote file system reporting
// a late write error) is reported, and the earlier output stays.
TEST_P(OutputAppearanceFaults, FailedCloseKeepsTheEarlierOutput)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    const auto result = run(folder.path(), testing::with_faults("no-tmpfile,close-created-fails"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              testing::failure_report("file", "Could not close file `in.bmp.qoi' (Input/output error)"));
    EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
}

// An output in another folder than the working one: a failed run leaves
// no temporary there (nor here), one's own private output there stays
// private, and one's own FIFO there receives the image.
TEST_P(OutputAppearanceFaults, OutputInAnotherFolderIsHandledThere)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    const fs::path output = stage / "images" / "in.bmp.qoi";
    testing::write_file(output, testing::earlier_output());
    ASSERT_EQ(::chmod(output.c_str(), 0600), 0);

    const auto failed = run(stage.path(), testing::with_faults("no-tmpfile,rename-busy"), "images/in.bmp");
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(testing::folder_entries(stage / "images"), input_and_output);
    EXPECT_EQ(testing::folder_entries(stage.path()), std::set<std::string>{"images"});

    const auto replaced =
        run(stage.path(), {"/bin/sh", "-c", "umask 022 && exec \"$0\" \"$@\""}, "images/in.bmp");
    expect_converted(replaced, output);
    EXPECT_EQ(status_of(output).st_mode & 07777, 0600u);

    fs::remove(output);
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK);
    const auto into_fifo = run(stage.path(), std::vector<std::string>{}, "images/in.bmp");
    EXPECT_EQ(into_fifo.exit_status, 0) << into_fifo.standard_error;
    bytes received(testing::sample_qoi().size() + 1);
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    received.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    EXPECT_TRUE(testing::same_bytes(received, testing::sample_qoi()));
}

// The input and the output are in the folder opened first: a folder
// swapped in at once (its path now leads to an empty folder) neither gives
// the input nor receives the output, and the warning says the output's
// folder is no longer where it was.
TEST_P(OutputAppearanceFaults, InputAndOutputStayInTheFolderOpenedFirst)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    const auto result = run(stage.path(), testing::with_faults("swap-folder-once-open"), "images/in.bmp");
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error, "qoify: warning: images/in.bmp.qoi: its folder was moved, removed or "
                                     "unmounted during the conversion; "
                                     "the file was saved in that folder, wherever it is now\n");
    EXPECT_TRUE(fs::is_empty(stage / "images")) << "the output went to the folder swapped in";
    EXPECT_EQ(testing::folder_entries(stage / "images.moved"), input_and_output);
}

// An entry swapped in between the look-up of the name and its opening is
// refused, saying so, and left as it is: in place of an earlier output
// (opened to check it may be written) and of the user's own FIFO (written
// into), on the same device.
TEST_P(OutputAppearanceFaults, EntrySwappedWhileOpenedIsRefused)
{
    for (const bool fifo : {false, true}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        if (fifo) {
            ASSERT_EQ(::mkfifo((folder / "in.bmp.qoi").c_str(), 0644), 0);
        } else {
            testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        }
        testing::write_file(folder / "swapped.qoi", bytes{'s', 'w', 'a', 'p'});
        const auto result = run(folder.path(), testing::with_faults("swap-at-check"));
        EXPECT_EQ(result.exit_status, 1) << fifo;
        EXPECT_EQ(result.standard_error,
                  testing::failure_report(
                      "file", "Cannot open file `in.bmp.qoi' in mode `wb': another entry took its "
                              "name while it was being opened"))
            << fifo;
        EXPECT_EQ(text_of(folder / "in.bmp.qoi"), "swap") << fifo;
        EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output) << fifo;
    }
}

// A folder whose file system is detached (umount -l) once it is opened:
// the output goes with it, and the run says so rather than passing for
// a file saved where the user will look.
TEST_P(OutputAppearanceFaults, DetachedFolderIsWarnedAbout)
{
    if (const std::string refusal = testing::private_mounts_unavailable(); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "in.bmp", testing::sample_bitmap());
    std::string command;
    for (const std::string& word : testing::with_faults("detach-folder-once-open")) {
        command += "'" + word + "' ";
    }
    const std::string script = "mount -t tmpfs qoify-detached images || exit 100\n"
                               "cp in.bmp images/ || exit 101\n" +
                               command + "'" + GetParam().binary +
                               "' images/in.bmp > out 2> err\n"
                               "echo $? > status\n";
    const auto shell = testing::run_process("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                                            {.working_directory = stage.path()});
    if (shell.exit_status == 100 || shell.exit_status == 101 || !fs::exists(stage / "status")) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << shell.standard_error;
    }
    EXPECT_EQ(text_of(stage / "status"), "0\n");
    EXPECT_EQ(text_of(stage / "err"), "qoify: warning: images/in.bmp.qoi: its folder was moved, removed or "
                                      "unmounted during the conversion; "
                                      "the file was saved in that folder, wherever it is now\n");
    EXPECT_TRUE(fs::is_empty(stage / "images"));
}

// A folder removed once the input was read from it takes no output, and
// says so, in both builds alike.
TEST_P(OutputAppearanceFaults, RemovedFolderIsReportedAsSuch)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    const auto result = run(stage.path(), testing::with_faults("remove-folder-after-input"), "images/in.bmp");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(
        result.standard_error,
        testing::failure_report(
            "file", "Cannot create a file in the folder of `images/in.bmp.qoi': its folder was removed"));
    EXPECT_FALSE(fs::exists(stage / "images"));
}

// The same for a folder removed at the last moment, just before the
// finished file is linked or renamed into it, with or without an earlier
// output to replace.
TEST_P(OutputAppearanceFaults, FolderRemovedAtCommitIsReportedAsSuch)
{
    for (const bool replacing : {false, true}) {
        const testing::temporary_directory stage;
        fs::create_directory(stage / "images");
        testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
        if (replacing) {
            testing::write_file(stage / "images" / "in.bmp.qoi", testing::earlier_output());
        }
        const auto result =
            run(stage.path(), testing::with_faults("remove-folder-at-commit"), "images/in.bmp");
        const bool anonymous_new_file = GetParam().anonymous_output && !replacing;
        EXPECT_EQ(result.exit_status, 1) << replacing;
        EXPECT_EQ(result.standard_error,
                  testing::failure_report("file", std::string(anonymous_new_file ? "Could not create file"
                                                                                 : "Could not replace file") +
                                                      " `images/in.bmp.qoi': its folder was removed"))
            << replacing;
        EXPECT_FALSE(fs::exists(stage / "images"));
    }
}

// An output folder that cannot be opened is reported where the output's
// checks are, after the input's dimension line, though it was opened first.
TEST_P(OutputAppearanceFaults, UnopenableOutputFolderIsReportedInTurn)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const auto result = run(folder.path(), testing::with_faults("folder-open-fails"));
    EXPECT_EQ(result.exit_status, 1);
    testing::expect_output_lines(result, {"in.bmp : 2 x 2 x 3"});
    EXPECT_EQ(result.standard_error,
              testing::failure_report(
                  "file", "Cannot create a file in the folder of `in.bmp.qoi' (Permission denied)"));
    EXPECT_EQ(testing::folder_entries(folder.path()), std::set<std::string>{"in.bmp"});
}

// Without /proc the anonymous file is linked by its descriptor (root only:
// a private mount namespace with an empty /proc).
TEST_P(OutputAppearance, AnonymousFileIsLinkedWithoutProc)
{
    if (const std::string refusal = testing::private_mounts_unavailable(); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start without /proc";
#endif
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "again.bmp", testing::sample_bitmap());
    testing::write_file(folder / "again.bmp.qoi", testing::earlier_output());
    const std::string script = "mount -t tmpfs none /proc || exit 100\n'" + GetParam().binary +
                               "' in.bmp >/dev/null && '" + GetParam().binary + "' again.bmp >/dev/null";
    const auto shell = testing::run_process("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                                            {.working_directory = folder.path()});
    if (shell.exit_status == 100) {
        GTEST_SKIP() << "cannot mount over /proc here: " << shell.standard_error;
    }
    EXPECT_EQ(shell.exit_status, 0) << shell.standard_error;
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::sample_qoi()));
    EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "again.bmp.qoi"), testing::sample_qoi()));
    EXPECT_EQ(testing::folder_entries(folder.path()),
              (std::set<std::string>{"in.bmp", "in.bmp.qoi", "again.bmp", "again.bmp.qoi"}));
}

// The fallback's temporary is removed through its folder: renaming the
// folder while the output is written, then interrupting, leaves nothing.
TEST_P(OutputAppearance, InterruptionCleansAFolderRenamedMeanwhile)
{
    if (GetParam().anonymous_output) {
        GTEST_SKIP() << "only the fallback has a temporary to remove";
    }
    if (!testing::open_files_visible()) {
        GTEST_SKIP() << "needs /proc to see when the output is being written";
    }
    const testing::temporary_directory stage;
    fs::create_directory(stage / "before");
    testing::write_file(stage / "before" / "in.bmp", testing::make_header_only_bmp(20000, 20000));
    bool caught_in_time = false;
    const auto rename_then_interrupt = [&](int child) {
        caught_in_time = testing::wait_until_writing(child, stage / "before", "in.bmp");
        fs::rename(stage / "before", stage / "after");
        ::kill(child, SIGTERM);
    };
    const auto result =
        testing::run_process(GetParam().binary, {"before/in.bmp"},
                             {.working_directory = stage.path(), .while_running = rename_then_interrupt});
    ASSERT_TRUE(caught_in_time) << "the output was never opened";
    EXPECT_EQ(result.end_signal, SIGTERM);
    EXPECT_EQ(testing::folder_entries(stage / "after"), std::set<std::string>{"in.bmp"});
}

} // namespace
} // namespace qoify
