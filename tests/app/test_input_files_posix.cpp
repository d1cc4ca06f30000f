// Inputs qoify cannot or must not read: a file the user may not read, one
// behind a closed folder, and names that are not regular files (FIFOs,
// sockets, devices). POSIX only: Windows has none of these to offer.
#include "support/bmp_builder.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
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

// A symbolic link at the input's name is followed only where the user or
// root made it: another user's link could lead to any file the user may
// read, and put its pixels in a folder of that user's choosing (where the
// output's rules rightly give that user the image). Run as root and as the
// unprivileged user, with links owned by each and by a third user.
TEST(InputFiles, OnlyTheUsersOwnAndRootsLinksAreFollowed)
{
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr uid_t root = 0;
    constexpr uid_t other = 4321; // any id but the two users' will do
    struct link_case {
        const char* name;
        bool as_unprivileged_user;
        uid_t link_owner;
        std::string refused_owner; // empty: followed and converted
    };
    const link_case cases[] = {
        {"root_follows_its_own", false, root, ""},
        {"root_refuses_another_users", false, testing::unprivileged_id, "user nobody (uid 65534)"},
        {"user_follows_its_own", true, testing::unprivileged_id, ""},
        {"user_follows_roots", true, root, ""},
        {"user_refuses_a_third_users", true, other, "uid 4321"},
    };
    for (const link_case& c : cases) {
        const testing::temporary_directory folder;
        fs::permissions(folder.path(), fs::perms::all); // the scenario's shared folder
        fs::create_directory(folder / "private");
        testing::write_file(folder / "private" / "x.bmp", testing::sample_bitmap());
        fs::create_directory(folder / "d");
        fs::permissions(folder / "d", fs::perms::all);
        fs::create_symlink("../private/x.bmp", folder / "d" / "x.bmp");
        ASSERT_EQ(::lchown((folder / "d" / "x.bmp").c_str(), c.link_owner, c.link_owner), 0);
        if (c.as_unprivileged_user) {
            ASSERT_EQ(
                ::chown((folder / "private").c_str(), testing::unprivileged_id, testing::unprivileged_id), 0);
            ASSERT_EQ(::chown((folder / "private" / "x.bmp").c_str(), testing::unprivileged_id,
                              testing::unprivileged_id),
                      0);
        }
        ::chmod((folder / "private" / "x.bmp").c_str(), 0600);
        const auto result =
            testing::run_process(testing::qoify_binary(), {"d/x.bmp"},
                                 {.working_directory = folder.path(),
                                  .wrapper = c.as_unprivileged_user ? testing::as_unprivileged_user()
                                                                    : std::vector<std::string>{}});
        if (c.refused_owner.empty()) {
            EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.standard_error;
            EXPECT_TRUE(fs::exists(folder / "d" / "x.bmp.qoi")) << c.name;
            continue;
        }
        EXPECT_EQ(result.exit_status, 1) << c.name;
        testing::expect_output_lines(result, {"Exception caught opening input file!"});
        EXPECT_EQ(
            result.standard_error,
            testing::failure_report("file", "Cannot open file `d/x.bmp' in mode `rb': it is a symbolic "
                                            "link that " +
                                                c.refused_owner + " owns, not you or root") +
                "qoify: hint: a link another user made can lead to any file you may read; to convert the "
                "file it leads to, give that file's own path\n")
            << c.name;
        EXPECT_EQ(testing::folder_entries(folder / "d"), std::set<std::string>{"x.bmp"}) << c.name;
    }
}

// A link that another user puts at the name between its look-up and its
// opening is never followed: in place of a regular file (refused by the
// open itself) and in place of the user's own link (found when the link is
// looked at again, once the file behind it is open).
TEST(InputFiles, LinkSwappedInWhileTheInputIsOpenedIsRefused)
{
    if (const std::string reason = testing::fault_injection_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a link to another user";
    }
    for (const bool own_link_first : {false, true}) {
        const testing::temporary_directory folder;
        fs::create_directory(folder / "private");
        testing::write_file(folder / "private" / "secret.bmp", testing::sample_bitmap());
        testing::write_file(folder / "private" / "x.bmp", testing::sample_bitmap());
        if (own_link_first) {
            fs::create_symlink("private/x.bmp", folder / "x.bmp");
        } else {
            testing::write_file(folder / "x.bmp", testing::sample_bitmap());
        }
        fs::create_symlink("private/secret.bmp", folder / "swapped.bmp");
        ASSERT_EQ(::lchown((folder / "swapped.bmp").c_str(), 4321, 4321), 0);
        const auto result = testing::run_process(
            testing::qoify_binary(), {"x.bmp"},
            {.working_directory = folder.path(), .wrapper = testing::with_faults("swap-input")});
        EXPECT_EQ(result.exit_status, 1) << own_link_first;
        EXPECT_EQ(result.standard_error,
                  testing::failure_report("file",
                                          "Cannot open file `x.bmp' in mode `rb': another entry took its "
                                          "name while it was being opened"))
            << own_link_first;
        EXPECT_EQ(testing::folder_entries(folder.path()), (std::set<std::string>{"private", "x.bmp"}))
            << own_link_first;
    }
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
