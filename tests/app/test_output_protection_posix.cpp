// The output file, through the real binary: it replaces an earlier output
// only when complete, nobody sees it before, and every way a run can fail
// (a signal, a refusal, a full disk, a console that cannot be written)
// leaves the earlier output exactly as it was and no file behind. Each test
// runs the shipped binary and the named-temporary fallback. (Windows has
// its own: test_output_protection_windows.cpp.)
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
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
using testing::bytes;

class OutputProtection : public testing::VariantTest {};
QOIFY_FOR_EACH_VARIANT(OutputProtection);

// An existing output that the user may not write is refused, as opening it
// for writing would be; it is not replaced, and no temporary is left.
TEST_P(OutputProtection, ReadOnlyOutputIsRefusedAndKept)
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
    const auto result = run(folder.path(), {.wrapper = testing::as_unprivileged_user()});
    fs::permissions(folder / "in.bmp.qoi", fs::perms::owner_write, fs::perm_options::add);
    testing::expect_sample_refused(result, folder.path(), {"in.bmp", "in.bmp.qoi"},
                                   "Cannot open file `in.bmp.qoi' in mode `wb' (Permission denied)");
}

// Write faults from a file-size limit: the message counts only the bytes
// that reached the file.
TEST_P(OutputProtection, WriteFailuresCountOnlyTheBytesWritten)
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
        const auto result = run(folder.path(), {.file_size_limit = c.limit});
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
TEST_P(OutputProtection, FullDiskIsReportedAndTheOldOutputKept)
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
TEST_P(OutputProtection, SignalsLeaveNothingBehind)
{
    if (!testing::open_files_visible()) {
        GTEST_SKIP() << "needs /proc to see when the output is being written";
    }
    std::vector<int> signals = catchable_ending_signals();
    if (GetParam().anonymous_output) {
        signals.push_back(SIGKILL);
    }
    const std::set<std::string> entries{"in.bmp", "in.bmp.qoi"};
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
        const auto result = run(folder.path(), {.while_running = interrupt, .time_limit = signal_time_limit});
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

mode_t current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The replacement keeps the replaced file's permission bits (set-id and
// sticky bits included), owner and group; a new output gets the usual
// default. As root, for a file of another owner; as that owner himself.
TEST_P(OutputProtection, ReplacementKeepsModeOwnerAndGroup)
{
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr uid_t nobody = testing::unprivileged_id;
    constexpr gid_t nogroup = testing::unprivileged_id;
    for (const bool as_owner : {false, true}) {
        for (const mode_t mode : {0600u, 07640u, 06750u}) {
            const testing::temporary_directory folder;
            testing::write_file(folder / "in.bmp", testing::sample_bitmap());
            testing::write_file(folder / "private.bmp", testing::sample_bitmap());
            testing::write_file(folder / "private.bmp.qoi", testing::earlier_output());
            ASSERT_EQ(::chown(folder.path().c_str(), nobody, nogroup), 0);
            ASSERT_EQ(::chown((folder / "private.bmp.qoi").c_str(), nobody, nogroup), 0);
            ASSERT_EQ(::chmod((folder / "private.bmp.qoi").c_str(), mode), 0);
            const testing::process_options options{.wrapper = as_owner ? testing::as_unprivileged_user()
                                                                       : std::vector<std::string>{}};
            for (const char* input : {"in.bmp", "private.bmp"}) {
                const auto result = run(folder.path(), options, input);
                ASSERT_EQ(result.exit_status, 0) << input << ": " << result.standard_error;
            }
            const std::string name =
                (as_owner ? "as the owner, mode " : "as root, mode ") + std::to_string(mode);
            struct stat replaced {};
            ASSERT_EQ(::stat((folder / "private.bmp.qoi").c_str(), &replaced), 0);
            EXPECT_EQ(replaced.st_mode & 07777, mode) << name;
            EXPECT_EQ(replaced.st_uid, nobody) << name;
            EXPECT_EQ(replaced.st_gid, nogroup) << name;
            EXPECT_TRUE(
                testing::same_bytes(testing::read_file(folder / "private.bmp.qoi"), testing::sample_qoi()));
            struct stat created {};
            ASSERT_EQ(::stat((folder / "in.bmp.qoi").c_str(), &created), 0);
            EXPECT_EQ(created.st_mode & 07777, 0666u & ~current_umask()) << name;
        }
    }
}

// What has the output's name decides what happens. Nothing is ever opened
// through a symbolic link: one that dangles, or leads to a FIFO nobody
// reads, is replaced at once without creating or waiting for its target.
TEST_P(OutputProtection, SymbolicLinksAreReplacedNeverFollowed)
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
TEST_P(OutputProtection, SymbolicLinkToAReadFifoIsNotWrittenThrough)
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
TEST_P(OutputProtection, FifoReceivesTheFile)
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
TEST_P(OutputProtection, CharacterDeviceIsWrittenIntoNotReplaced)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    if (!make_device_node(folder / "in.bmp.qoi", S_IFCHR, makedev(1, 3))) {
        GTEST_SKIP() << "cannot make a device node here";
    }
    std::FILE* probe = std::fopen((folder / "in.bmp.qoi").c_str(), "wb");
    if (probe == nullptr) {
        GTEST_SKIP() << "device nodes cannot be opened on this file system";
    }
    std::fclose(probe);
    const auto result = run(folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    testing::expect_output_lines(result, testing::sample_conversion_lines());
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(folder / "in.bmp.qoi")));
    EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
}

// A block device (it could be a disk) and a socket are refused, untouched,
// before any pixel is read.
TEST_P(OutputProtection, BlockDevicesAndSocketsAreRefused)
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
TEST_P(OutputProtection, UnwritableOrIrreplaceableOutputsAreRefusedFirst)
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
        testing::expect_sample_refused(run(folder.path(), {.wrapper = testing::as_unprivileged_user()}),
                                       folder.path(), before, c.report);
        ::chmod(folder.path().c_str(), 0755);
    }
}

// An append-only or immutable file cannot be replaced, even by root.
TEST_P(OutputProtection, AppendOnlyOutputIsRefusedFirst)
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
TEST_P(OutputProtection, ConsoleFailuresKeepTheOldOutput)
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
            EXPECT_EQ(result.standard_error,
                      testing::failure_report("file", "Enforcement failed (No space left on device)"));
        }
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"in.bmp", "in.bmp.qoi"}));
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::earlier_output()));
    }
}

} // namespace
} // namespace qoify
