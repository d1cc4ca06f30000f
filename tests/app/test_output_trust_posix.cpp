// The output's trust boundary on POSIX systems, through the real binary:
// nothing another user plants at the output's name receives the image or
// decides who may read it; the temporary names, the commit and the cleanup
// hold under injected faults and signals. Each test runs the shipped binary
// and the named-temporary fallback unless it concerns only one of them.
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
#include "support/files.hpp"
#include "support/open_files_posix.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/users_posix.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;

constexpr uid_t nobody = testing::unprivileged_id;
constexpr uid_t another_user = 1234; // no account needed: only an owner

const std::set<std::string> input_and_output{"in.bmp", "in.bmp.qoi"};

// Most runs here differ only in the wrapper (a user switch, injected faults).
class OutputTrust : public testing::VariantTest {
protected:
    [[nodiscard]] testing::process_result run(const fs::path& folder, std::vector<std::string> wrapper = {},
                                              const std::string& input = "in.bmp") const
    {
        return VariantTest::run(folder, {.wrapper = std::move(wrapper)}, input);
    }
};
QOIFY_FOR_EACH_VARIANT(OutputTrust);

// A wrapper that runs the program as `user` (group the same number), with
// the umask given, through a shell.
std::vector<std::string> as_user_with_umask(uid_t user, const char* mask)
{
    return {"/usr/bin/setpriv",
            "--reuid=" + std::to_string(user),
            "--regid=" + std::to_string(user),
            "--clear-groups",
            "/bin/sh",
            "-c",
            std::string("umask ") + mask + " && exec \"$0\" \"$@\""};
}

// These tests switch to other users: they need root, setpriv, and binaries
// that other users can start.
std::string root_needed()
{
    return testing::unprivileged_user_unavailable();
}

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

std::string text_of(const fs::path& path)
{
    const bytes data = fs::exists(path) ? testing::read_file(path) : bytes{};
    return std::string(data.begin(), data.end());
}

void expect_converted(const testing::process_result& result, const fs::path& output)
{
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(testing::same_bytes(testing::read_file(output), testing::sample_qoi()));
}

// A folder everyone may write with the sticky bit (like /tmp): entries
// planted there by another user (a FIFO, a regular file) are refused before
// converting, root included; neither receives a byte.
TEST_P(OutputTrust, EntriesPlantedInASharedStickyFolderAreRefused)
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

// Where the entry belongs to the running user or to the folder's owner, a
// sticky folder is no obstacle: one's own output in root's /tmp, or root
// in a user's own shared folder. Others may write there, so the new output
// is a file as the user creates one, narrowed to the old one: 0644 under
// umask 022, limited to the old file's 0640.
TEST_P(OutputTrust, OwnEntriesInASharedStickyFolderAreReplaced)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    struct allowed_case {
        const char* name;
        uid_t folder_owner, new_owner;
        bool as_root;
    };
    const allowed_case cases[] = {
        {"own output in root's sticky folder", 0, another_user, false},
        {"root, the folder owner's output", another_user, 0, true},
    };
    for (const allowed_case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        ASSERT_EQ(::chown((folder / "in.bmp.qoi").c_str(),
                          c.folder_owner == 0 ? another_user : c.folder_owner, another_user),
                  0);
        ASSERT_EQ(::chmod((folder / "in.bmp.qoi").c_str(), 0640), 0);
        ASSERT_EQ(::chown(folder.path().c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
        const auto result = run(folder.path(), c.as_root ? as_user_with_umask(0, "022")
                                                         : as_user_with_umask(another_user, "022"));
        expect_converted(result, folder / "in.bmp.qoi");
        const struct stat output = status_of(folder / "in.bmp.qoi");
        EXPECT_EQ(output.st_uid, c.new_owner);
        EXPECT_EQ(output.st_mode & 07777, 0640u);
        EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
        ::chmod(folder.path().c_str(), 0755);
    }
}

// Another user's file at the output name in a folder everyone may write
// (no sticky bit) is replaced by a file as the running user creates it:
// its owner and its wide bits do not carry over.
TEST_P(OutputTrust, AnotherUsersFileDoesNotDecideWhoReadsTheImage)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const bool as_root : {true, false}) {
        SCOPED_TRACE(as_root ? "root" : "another user");
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
        ASSERT_EQ(::chown((folder / "in.bmp.qoi").c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod((folder / "in.bmp.qoi").c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
        const uid_t user = as_root ? 0 : another_user;
        const auto result =
            run(folder.path(),
                as_root ? std::vector<std::string>{"/bin/sh", "-c", "umask 077 && exec \"$0\" \"$@\""}
                        : as_user_with_umask(user, "077"));
        expect_converted(result, folder / "in.bmp.qoi");
        const struct stat output = status_of(folder / "in.bmp.qoi");
        EXPECT_EQ(output.st_uid, user);
        EXPECT_EQ(output.st_mode & 07777, 0600u);
        ::chmod(folder.path().c_str(), 0755);
    }
}

// One's own file passes on its group, also one that is not the user's
// primary group, and its access ACL.
TEST_P(OutputTrust, OwnFileKeepsItsGroupAndAcl)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr gid_t secondary_group = 1002;
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";
    testing::write_file(output, testing::earlier_output());
    ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(output.c_str(), nobody, secondary_group), 0);
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    // user::rw-, user:nobody:---, group::r--, mask::r--, other::---
    const std::uint8_t acl[] = {2,    0, 0, 0,                          // version
                                1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // owner
                                2,    0, 0, 0, 0xFE, 0xFF, 0,    0,     // user 65534
                                4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group
                                0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask
                                0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // other
    const bool with_acl = ::setxattr(output.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    const auto result = run(folder.path(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
                                            "--regid=" + std::to_string(nobody),
                                            "--groups=" + std::to_string(secondary_group)});
    expect_converted(result, output);
    const struct stat replaced = status_of(output);
    EXPECT_EQ(replaced.st_uid, nobody);
    EXPECT_EQ(replaced.st_gid, secondary_group);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    if (!with_acl) {
        GTEST_SKIP() << "this file system has no ACLs: the group was checked, the ACL was not";
    }
    std::uint8_t kept[sizeof acl + 16] = {};
    const ssize_t size = ::getxattr(output.c_str(), "system.posix_acl_access", kept, sizeof kept);
    EXPECT_TRUE(testing::same_bytes(bytes(kept, kept + std::max<ssize_t>(size, 0)),
                                    bytes(std::begin(acl), std::end(acl))))
        << "the ACL did not carry over";
}

// A hard link planted in a shared sticky folder to a file the victim
// shares with its planter (the kernel's protected_hardlinks allows exactly
// these) does not decide who reads the image: the new output is a file as
// the victim creates one, and the linked file keeps its content.
TEST_P(OutputTrust, PlantedHardLinkDoesNotDecideWhoReadsTheImage)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const testing::temporary_directory stage;
    fs::create_directory(stage / "shared");
    fs::create_directory(stage / "victims");
    const fs::path shared_file = stage / "victims" / "shared.txt";
    testing::write_file(shared_file, testing::earlier_output());
    ASSERT_EQ(::chown(shared_file.c_str(), another_user, another_user), 0);
    ASSERT_EQ(::chmod(shared_file.c_str(), 0666), 0);
    const fs::path folder = stage / "shared";
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::link(shared_file.c_str(), (folder / "in.bmp.qoi").c_str()), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const auto result = run(folder, as_user_with_umask(another_user, "077"));
    expect_converted(result, folder / "in.bmp.qoi");
    const struct stat output = status_of(folder / "in.bmp.qoi");
    EXPECT_EQ(output.st_mode & 07777, 0600u) << "the linked file's bits passed on";
    EXPECT_EQ(output.st_nlink, 1u);
    EXPECT_TRUE(testing::same_bytes(testing::read_file(shared_file), testing::earlier_output()));
    ::chmod(folder.c_str(), 0755);
}

// Another user's FIFO receives nothing in any folder, not only in a shared
// sticky one: refused before converting, as protected_fifos would.
TEST_P(OutputTrust, AnotherUsersFifoIsRefusedInEveryFolder)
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

// The xattr form of an ACL: (tag, permissions) pairs, ids of the named user
// and group as given.
bytes acl_xattr(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries,
                std::uint32_t named_id)
{
    bytes acl{2, 0, 0, 0};
    for (const auto& [tag, permissions] : entries) {
        const std::uint32_t id = tag == 2 || tag == 8 ? named_id : 0xFFFFFFFF;
        for (const std::uint32_t value : {std::uint32_t{tag} | std::uint32_t{permissions} << 16, id}) {
            for (int shift = 0; shift < 32; shift += 8) {
                acl.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
    }
    return acl;
}

bytes xattr_of(const fs::path& path, const char* name)
{
    std::uint8_t value[256] = {};
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size > 0 ? bytes(value, value + size) : bytes{};
}

// One's own file whose group one no longer belongs to keeps nothing of
// that group's permissions: they are not given to the group the new file
// gets instead.
TEST_P(OutputTrust, GroupThatCannotBeKeptKeepsNoPermissions)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr gid_t former_group = 1002;
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";
    testing::write_file(output, testing::earlier_output());
    ASSERT_EQ(::chown(folder.path().c_str(), another_user, another_user), 0);
    ASSERT_EQ(::chown(output.c_str(), another_user, former_group), 0);
    ASSERT_EQ(::chmod(output.c_str(), 0660), 0);
    // user::rw-, group::rw-, mask::rw-, other::---: the group's entry goes too.
    const bytes acl = acl_xattr({{1, 6}, {4, 6}, {0x10, 6}, {0x20, 0}}, 0);
    const bool with_acl =
        ::setxattr(output.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const auto result = run(folder.path(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(another_user),
                                            "--regid=" + std::to_string(another_user), "--clear-groups"});
    expect_converted(result, output);
    const struct stat replaced = status_of(output);
    EXPECT_EQ(replaced.st_gid, another_user);
    if (with_acl) {
        EXPECT_EQ(xattr_of(output, "system.posix_acl_access"),
                  acl_xattr({{1, 6}, {4, 0}, {0x10, 6}, {0x20, 0}}, 0));
    } else {
        EXPECT_EQ(replaced.st_mode & 07777, 0600u);
    }
}

// In a folder others may write, a file of the user's at the name may have
// been moved or linked there by someone else (renamed from the user's
// notes, left after the user deleted the original of a planted link): it
// never widens who reads the image. The new output is a file as the user
// creates one (umask 077 here), narrowed to the old one.
TEST_P(OutputTrust, OwnFileInAFolderOthersMayWriteDoesNotWidenAccess)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    struct shared_case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        mode_t old_mode;
        bool shared_by_acl; // the old file names the other user in its ACL
    };
    const shared_case cases[] = {
        {"a group folder, the user's group-readable notes moved to the name", 02775, another_user, 0640,
         false},
        {"a world-writable folder, the user's README moved to the name", 0777, 0, 0644, false},
        {"a shared sticky folder, the user's file moved there", 01777, 0, 0644, false},
        {"a shared sticky folder, the last link of an ACL-shared file", 01777, 0, 0660, true},
    };
    for (const shared_case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        const fs::path output = folder / "in.bmp.qoi";
        testing::write_file(output, testing::earlier_output());
        ASSERT_EQ(::chown(output.c_str(), another_user, another_user), 0);
        ASSERT_EQ(::chmod(output.c_str(), c.old_mode), 0);
        bool with_acl = false;
        if (c.shared_by_acl) {
            // user::rw-, user:nobody:rw-, group::rw-, mask::rw-, other::---
            const bytes acl = acl_xattr({{1, 6}, {2, 6}, {4, 6}, {0x10, 6}, {0x20, 0}}, nobody);
            with_acl = ::setxattr(output.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
        }
        ASSERT_EQ(::chown(folder.path().c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folder_mode), 0);
        const auto result = run(folder.path(), as_user_with_umask(another_user, "077"));
        expect_converted(result, output);
        const struct stat replaced = status_of(output);
        EXPECT_EQ(replaced.st_uid, another_user);
        EXPECT_EQ(replaced.st_mode & 07777, 0600u) << std::oct << (replaced.st_mode & 07777);
        if (with_acl) {
            EXPECT_TRUE(xattr_of(output, "system.posix_acl_access").empty())
                << "the other user's entry passed on";
        }
        ::chmod(folder.path().c_str(), 0755);
    }
}

// In a folder only the user may write, the user's own output keeps its
// access, also with a backup link of the user's own elsewhere in it: only
// the user could have put it there. The backup keeps the old content.
TEST_P(OutputTrust, OwnOutputWithABackupLinkKeepsItsAccess)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // Narrower than a new file would be, and wider: kept either way.
    const std::pair<mode_t, const char*> cases[] = {{0600, "022"}, {0640, "077"}};
    for (const auto& [old_mode, umask] : cases) {
        SCOPED_TRACE(umask);
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        const fs::path output = folder / "in.bmp.qoi";
        testing::write_file(output, testing::earlier_output());
        ASSERT_EQ(::link(output.c_str(), (folder / "backup.qoi").c_str()), 0);
        ASSERT_EQ(::chown(output.c_str(), another_user, another_user), 0);
        ASSERT_EQ(::chmod(output.c_str(), old_mode), 0);
        ASSERT_EQ(::chown(folder.path().c_str(), another_user, another_user), 0);
        const auto result = run(folder.path(), as_user_with_umask(another_user, umask));
        expect_converted(result, output);
        EXPECT_EQ(status_of(output).st_mode & 07777, old_mode);
        EXPECT_TRUE(
            testing::same_bytes(testing::read_file(folder / "backup.qoi"), testing::earlier_output()));
    }
}

// A folder the user may write but not read still gives new files its
// default ACL: the output gets what touch gets there.
TEST_P(OutputTrust, FolderTheUserCannotReadStillGivesItsDefaultAcl)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const testing::temporary_directory stage;
    const fs::path folder = stage / "drop";
    fs::create_directory(folder);
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::chmod((folder / "in.bmp").c_str(), 0644), 0);
    // Default ACL user::rwx, group::---, other::---: new files 0600 whatever the umask.
    const bytes default_acl = acl_xattr({{1, 7}, {4, 0}, {0x20, 0}}, 0);
    if (::setxattr(folder.c_str(), "system.posix_acl_default", default_acl.data(), default_acl.size(), 0) !=
        0) {
        GTEST_SKIP() << "this file system has no default ACLs";
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0733), 0);
    ASSERT_EQ(::chmod(stage.path().c_str(), 0755), 0);
    const auto touched = testing::run_process("/usr/bin/setpriv",
                                              {"--reuid=" + std::to_string(another_user),
                                               "--regid=" + std::to_string(another_user), "--clear-groups",
                                               "/bin/sh", "-c", "umask 022 && exec touch drop/touched"},
                                              {.working_directory = stage.path()});
    ASSERT_EQ(touched.exit_status, 0) << touched.standard_error;
    const auto result = run(stage.path(), as_user_with_umask(another_user, "022"), "drop/in.bmp");
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    const mode_t want = status_of(folder / "touched").st_mode & 07777;
    EXPECT_EQ(want, 0600u);
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07777, want);
}

// A new output gets exactly what creating a file with open() gives in that
// folder, under the same umask: the folder's default ACL where it has one
// (here the umask would leave others reading), and a replaced own output
// that had no ACL keeps having none.
TEST_P(OutputTrust, NewOutputGetsWhatTheFoldersDefaultAclGives)
{
    const testing::temporary_directory folder;
    // user::rwx, user:nobody:rwx, group::r-x, mask::rwx, other::---
    const bytes default_acl = acl_xattr({{1, 7}, {2, 7}, {4, 5}, {0x10, 7}, {0x20, 0}}, nobody);
    if (::setxattr(folder.path().c_str(), "system.posix_acl_default", default_acl.data(), default_acl.size(),
                   0) != 0) {
        GTEST_SKIP() << "this file system has no default ACLs";
    }
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const std::string umask_022 = "umask 022 && exec \"$0\" \"$@\"";
    // What open(O_CREAT, 0666) gives here, made by a shell's redirection.
    ASSERT_EQ(testing::run_process("/bin/sh", {"-c", "umask 022 && : > created"},
                                   {.working_directory = folder.path()})
                  .exit_status,
              0);
    const auto result = run(folder.path(), {"/bin/sh", "-c", umask_022});
    expect_converted(result, folder / "in.bmp.qoi");
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07777,
              status_of(folder / "created").st_mode & 07777);
    EXPECT_EQ(xattr_of(folder / "in.bmp.qoi", "system.posix_acl_access"),
              xattr_of(folder / "created", "system.posix_acl_access"));
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07, 0u)
        << "the umask was applied instead of the ACL";

    // Replacing one's own output that has no ACL keeps it without one.
    ASSERT_EQ(::removexattr((folder / "in.bmp.qoi").c_str(), "system.posix_acl_access"), 0);
    ASSERT_EQ(::chmod((folder / "in.bmp.qoi").c_str(), 0640), 0);
    const auto again = run(folder.path(), {"/bin/sh", "-c", umask_022});
    expect_converted(again, folder / "in.bmp.qoi");
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07777, 0640u);
    EXPECT_TRUE(xattr_of(folder / "in.bmp.qoi", "system.posix_acl_access").empty())
        << "the folder's default ACL was added to an output that had none";
}

// A dangling symbolic link gives way to a new file with the usual bits.
TEST_P(OutputTrust, DanglingLinkGivesWayToANewFileWithTheUsualBits)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    fs::create_symlink("nowhere", folder / "in.bmp.qoi");
    const auto result = run(folder.path(), {"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$@\""});
    expect_converted(result, folder / "in.bmp.qoi");
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// A FIFO's reader may come later: qoify waits for it, as any writer would.
TEST_P(OutputTrust, FifoReaderMayComeLater)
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
TEST_P(OutputTrust, AppendOnlyOrImmutableFolderIsRefusedFirst)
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

// Faults injected into the calls the output makes.
class InjectedFaults : public OutputTrust {
protected:
    void SetUp() override
    {
        OutputTrust::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (const std::string reason = testing::fault_injection_unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
};

QOIFY_FOR_EACH_VARIANT(InjectedFaults);

// A file system without anonymous files (EOPNOTSUPP) gets the named
// temporary, in the output's folder, hidden, and a new name on every run.
TEST_P(InjectedFaults, TemporaryIsHiddenBesideTheOutputAndNamedAnewEachRun)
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
TEST_P(InjectedFaults, FilePlantedUnderTheTemporarysNameIsNeverUsed)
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
TEST_P(InjectedFaults, PassingNameIsMadeInTheOutputsFolder)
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
TEST_P(InjectedFaults, FailedRenameLeavesNothingBehind)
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
TEST_P(InjectedFaults, SignalsAreHeldBackWhileNamesAreMade)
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
TEST_P(InjectedFaults, OldKernelsWithoutAnonymousFilesGetTheFallback)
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
TEST_P(InjectedFaults, FailedCloseKeepsTheEarlierOutput)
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
TEST_P(InjectedFaults, OutputInAnotherFolderIsHandledThere)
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
    const auto into_fifo = run(stage.path(), {}, "images/in.bmp");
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
TEST_P(InjectedFaults, InputAndOutputStayInTheFolderOpenedFirst)
{
    const testing::temporary_directory stage;
    fs::create_directory(stage / "images");
    testing::write_file(stage / "images" / "in.bmp", testing::sample_bitmap());
    const auto result = run(stage.path(), testing::with_faults("swap-folder-once-open"), "images/in.bmp");
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(result.standard_error,
              "qoify: warning: images/in.bmp.qoi: its folder was moved, removed or unmounted during the run; "
              "the file was saved in that folder, wherever it is now\n");
    EXPECT_TRUE(fs::is_empty(stage / "images")) << "the output went to the folder swapped in";
    EXPECT_EQ(testing::folder_entries(stage / "images.moved"), input_and_output);
}

// Root writing over the folder owner's output where the owner cannot be
// given (root on NFS, an unmapped user): the group still is, and with it
// the group's bits.
TEST_P(InjectedFaults, OwnerThatCannotBeGivenStillGivesTheGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give files to other users";
    }
    constexpr gid_t kept_group = 1002;
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";
    testing::write_file(output, testing::earlier_output());
    ASSERT_EQ(::chown(output.c_str(), nobody, kept_group), 0);
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    const auto result = run(folder.path(), testing::with_faults("chown-owner-fails"));
    expect_converted(result, output);
    const struct stat replaced = status_of(output);
    EXPECT_EQ(replaced.st_uid, 0u);
    EXPECT_EQ(replaced.st_gid, kept_group);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
}

// The named temporary inherits the folder's default ACL with its mask
// shut (it is created owner-only). Replacing an output that has an ACL of
// its own, the old ACL goes on first and the mode after it: the other way
// round, the mode would open the inherited mask for a moment, and the
// default ACL's named users could read the complete image.
TEST_P(InjectedFaults, AclIsSetBeforeTheMode)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    const fs::path output = folder / "in.bmp.qoi";
    testing::write_file(output, testing::earlier_output());
    // Default: user::rw-, user:nobody:r--, group::r--, mask::r--, other::---.
    const bytes inherited = acl_xattr({{1, 6}, {2, 4}, {4, 4}, {0x10, 4}, {0x20, 0}}, nobody);
    // The output's own: user::rw-, group::r--, mask::r--, other::---.
    const bytes own = acl_xattr({{1, 6}, {4, 4}, {0x10, 4}, {0x20, 0}}, 0);
    if (::setxattr(folder.path().c_str(), "system.posix_acl_default", inherited.data(), inherited.size(),
                   0) != 0 ||
        ::setxattr(output.c_str(), "system.posix_acl_access", own.data(), own.size(), 0) != 0) {
        GTEST_SKIP() << "this file system has no ACLs";
    }
    const std::string log = (folder / "log").string();
    const auto result = run(folder.path(), testing::with_faults("no-tmpfile,log-permissions,log=" + log));
    expect_converted(result, output);
    std::istringstream lines(text_of(log));
    std::vector<std::string> changes;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("acl ") || line.starts_with("chmod ")) {
            changes.push_back(line.substr(0, line.find(' ')));
        }
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"acl", "chmod"}));
    EXPECT_EQ(xattr_of(output, "system.posix_acl_access"), own);
    fs::remove(log);
}

// An entry swapped in between the look-up of the name and its opening is
// refused, saying so, and left as it is.
TEST_P(InjectedFaults, EntrySwappedWhileOpenedIsRefused)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    testing::write_file(folder / "in.bmp.qoi", testing::earlier_output());
    testing::write_file(folder / "swapped.qoi", bytes{'s', 'w', 'a', 'p'});
    const auto result = run(folder.path(), testing::with_faults("swap-at-probe"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error,
              testing::failure_report("file",
                                      "Cannot open file `in.bmp.qoi' in mode `wb': another entry took its "
                                      "name while it was being opened"));
    EXPECT_EQ(text_of(folder / "in.bmp.qoi"), "swap");
    EXPECT_EQ(testing::folder_entries(folder.path()), input_and_output);
}

// A folder removed once the input was read from it takes no output, and
// says so, in both builds alike.
TEST_P(InjectedFaults, RemovedFolderIsReportedAsSuch)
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

// An output folder that cannot be opened is reported where the output's
// checks are, after the input's dimension line, though it was opened first.
TEST_P(InjectedFaults, UnopenableOutputFolderIsReportedInTurn)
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
TEST_P(OutputTrust, AnonymousFileIsLinkedWithoutProc)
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
TEST_P(OutputTrust, InterruptionCleansAFolderRenamedMeanwhile)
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
