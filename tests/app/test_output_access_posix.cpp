// Who may read the output, through the real binary on POSIX systems: a new
// output gets what a new file gets in its folder (the umask, or the
// folder's default ACL); a file at the name passes on its access only where
// nobody else could have put it there, and elsewhere never widens who reads
// the image; nothing another user does decides it. The rules themselves are
// a table without root (tests/shared/test_output_rules_posix.cpp); these
// are the cases that need real users, ACLs and injected faults. What
// appears at the name, and when, is test_output_appearance_posix.cpp.
#include "app/output_files_posix.hpp"
#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sample_image.hpp"
#include "support/users_posix.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::acl_xattr;
using testing::another_user;
using testing::as_user_with_umask;
using testing::bytes;
using testing::expect_converted;
using testing::mode_of;
using testing::nobody;
using testing::output_stage;
using testing::root_needed;
using testing::status_of;
using testing::text_of;
using testing::xattr_of;

class OutputAccess : public testing::OutputFile {};
QOIFY_FOR_EACH_VARIANT(OutputAccess);

// With faults injected into the calls the output makes.
class OutputAccessFaults : public testing::OutputFileFaults {};
QOIFY_FOR_EACH_VARIANT(OutputAccessFaults);

mode_t current_umask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Who may read the output that replaces a regular file, by the folder it
// is in and whose the file is. The file passes on its access only in a
// folder nobody else may write (its owner's, without group or other write
// bits), whatever other names it has; anywhere else the new output is a
// file as the user creates one, narrowed to the old one: a file of the
// user's moved or linked to the name by another user, or another user's
// wide file, widens nothing.
struct access_case {
    const char* name;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t old_owner;
    mode_t old_mode;
    bool as_root;
    const char* umask;
    mode_t want_mode;
    uid_t want_owner;
    bool backup_link = false;   // the old file has another name in the folder
    bool shared_by_acl = false; // the old file's ACL names nobody
};

const access_case access_cases[] = {
    // Only the user may write the folder: the old file decides.
    {"own private output with a backup link, umask 022", another_user, 0755, another_user, 0600, false, "022",
     0600, another_user, true},
    {"own group-readable output with a backup link, umask 077", another_user, 0755, another_user, 0640, false,
     "077", 0640, another_user, true},
    // Others may write the folder: a new file, narrowed to the old one.
    {"own output in root's sticky folder", 0, 01777, another_user, 0640, false, "022", 0640, another_user},
    // Root's new file is of root's group, not the old file's: what the old
    // file gave its group goes to nobody.
    {"root over the folder owner's output in their sticky folder", another_user, 01777, another_user, 0640,
     true, "022", 0600, 0},
    {"a group folder, the user's notes moved to the name", another_user, 02775, another_user, 0640, false,
     "077", 0600, another_user},
    {"a world-writable folder, the user's README moved to the name", 0, 0777, another_user, 0644, false,
     "077", 0600, another_user},
    {"a shared sticky folder, the user's file moved there", 0, 01777, another_user, 0644, false, "077", 0600,
     another_user},
    {"a shared sticky folder, the last link of an ACL-shared file", 0, 01777, another_user, 0660, false,
     "077", 0600, another_user, false, true},
    {"another user's wide file in a world-writable folder", 0, 0777, nobody, 0666, false, "077", 0600,
     another_user},
    {"root over another user's wide file in a world-writable folder", 0, 0777, nobody, 0666, true, "077",
     0600, 0},
};

TEST_P(OutputAccess, ReplacedFilePassesOnOnlyWhereNobodyElseCouldHavePutIt)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    for (const access_case& c : access_cases) {
        SCOPED_TRACE(c.name);
        const output_stage stage({.output_mode = c.old_mode,
                                  .output_owner = c.old_owner,
                                  .output_group = c.old_owner,
                                  .folder_owner = c.folder_owner,
                                  .folder_mode = c.folder_mode});
        if (c.backup_link) {
            ASSERT_EQ(::link(stage.output().c_str(), (stage.folder() / "backup.qoi").c_str()), 0);
        }
        bool with_acl = false;
        if (c.shared_by_acl) {
            // user::rw-, user:nobody:rw-, group::rw-, mask::rw-, other::---
            with_acl = testing::set_xattr(stage.output(), "system.posix_acl_access",
                                          acl_xattr({{1, 6}, {2, 6}, {4, 6}, {0x10, 6}, {0x20, 0}}, nobody));
        }
        const auto result = run(stage.folder(), as_user_with_umask(c.as_root ? 0 : another_user, c.umask));
        expect_converted(result, stage.output());
        EXPECT_EQ(mode_of(stage.output()), c.want_mode)
            << std::oct << "have " << mode_of(stage.output()) << ", want " << c.want_mode;
        EXPECT_EQ(status_of(stage.output()).st_uid, c.want_owner);
        if (with_acl) {
            EXPECT_TRUE(xattr_of(stage.output(), "system.posix_acl_access").empty())
                << "the other user's entry passed on";
        }
        if (c.backup_link) {
            EXPECT_TRUE(testing::same_bytes(testing::read_file(stage.folder() / "backup.qoi"),
                                            testing::earlier_output()));
        }
    }
}

// Narrowed to the old file, what the old file gave its owning group counts
// only for that group: with an ACL that is the group's own entry (the
// group bits show the mask, here for uid 4321 alone), and for a file of
// another group nothing. In the user's own group-writable folder (so the
// old file's access does not pass on), umask 027.
TEST_P(OutputAccess, NarrowingCountsOnlyWhatTheOldFileGaveItsOwnGroup)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    struct group_case {
        const char* name;
        gid_t old_group;
        bool acl_for_uid_4321_only;
    };
    constexpr gid_t team = 1002;
    const group_case cases[] = {
        {"an old ACL that gave the group nothing", another_user, true},
        {"an old 0640 file of another group", team, false},
    };
    for (const group_case& c : cases) {
        SCOPED_TRACE(c.name);
        const output_stage stage({.output_mode = 0640,
                                  .output_owner = another_user,
                                  .output_group = c.old_group,
                                  .folder_owner = another_user,
                                  .folder_mode = 02775});
        if (c.acl_for_uid_4321_only) {
            // user::rw-, user:4321:r--, group::---, mask::r--, other::---
            if (!testing::set_xattr(stage.output(), "system.posix_acl_access",
                                    acl_xattr({{1, 6}, {2, 4}, {4, 0}, {0x10, 4}, {0x20, 0}}, 4321))) {
                GTEST_SKIP() << "this file system has no ACLs";
            }
        }
        const auto result = run(stage.folder(), as_user_with_umask(another_user, "027"));
        expect_converted(result, stage.output());
        EXPECT_EQ(status_of(stage.output()).st_gid, another_user);
        EXPECT_EQ(mode_of(stage.output()), 0600u) << std::oct << "have " << mode_of(stage.output());
        EXPECT_TRUE(xattr_of(stage.output(), "system.posix_acl_access").empty());
    }
}

// The replacement keeps the replaced file's permission bits (set-id and
// sticky bits included), owner and group; a new output gets the usual
// default. As root, for a file of another owner; as that owner himself.
TEST_P(OutputAccess, ReplacementKeepsModeOwnerAndGroup)
{
    if (const std::string reason = testing::unprivileged_user_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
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

// One's own file passes on its group, also one that is not the user's
// primary group, and its access ACL.
TEST_P(OutputAccess, OwnFileKeepsItsGroupAndAcl)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr gid_t secondary_group = 1002;
    const output_stage stage({.output_mode = 0640,
                              .output_owner = nobody,
                              .output_group = secondary_group,
                              .folder_owner = nobody});
    const fs::path output = stage.output();
    // user::rw-, user:nobody:---, group::r--, mask::r--, other::---
    const std::uint8_t acl[] = {2,    0, 0, 0,                          // version
                                1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // owner
                                2,    0, 0, 0, 0xFE, 0xFF, 0,    0,     // user 65534
                                4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // group
                                0x10, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,  // mask
                                0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}; // other
    const bool with_acl = ::setxattr(output.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    const auto result = run(stage.folder(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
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

// One's own file whose group one no longer belongs to keeps nothing of
// that group's permissions: they are not given to the group the new file
// gets instead.
TEST_P(OutputAccess, GroupThatCannotBeKeptKeepsNoPermissions)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    constexpr gid_t former_group = 1002;
    const output_stage stage({.output_mode = 0660,
                              .output_owner = another_user,
                              .output_group = former_group,
                              .folder_owner = another_user});
    const fs::path output = stage.output();
    // user::rw-, group::rw-, mask::rw-, other::---: the group's entry goes too.
    const bytes acl = acl_xattr({{1, 6}, {4, 6}, {0x10, 6}, {0x20, 0}}, 0);
    const bool with_acl =
        ::setxattr(output.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const auto result = run(stage.folder(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(another_user),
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

// A hard link planted in a shared sticky folder to a file the victim
// shares with its planter (the kernel's protected_hardlinks allows exactly
// these) does not decide who reads the image: the new output is a file as
// the victim creates one, and the linked file keeps its content.
TEST_P(OutputAccess, PlantedHardLinkDoesNotDecideWhoReadsTheImage)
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

// A new output gets exactly what creating a file with open() gives in that
// folder, under the same umask: the folder's default ACL where it has one
// (here the umask would leave others reading), and a replaced own output
// that had no ACL keeps having none.
TEST_P(OutputAccess, NewOutputGetsWhatTheFoldersDefaultAclGives)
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

// A file system that decides a new file's access itself and has no
// anonymous files: FUSE (here bindfs) masks the mode with the umask even
// under a default ACL, where the local kernel lets the ACL replace it. The
// output gets what touch gets there, whatever the rule: the file system
// is asked, by an empty file made and removed beside the output.
TEST_P(OutputAccess, OnAFileSystemThatDecidesItselfTheOutputGetsWhatTouchGets)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (!testing::program_available("bindfs") || !fs::exists("/dev/fuse")) {
        GTEST_SKIP() << "needs bindfs (Debian: bindfs) and /dev/fuse";
    }
    struct fuse_case {
        const char* name;
        bytes default_acl; // empty: none
        const char* umask;
    };
    const fuse_case cases[] = {
        {"everyone in the default ACL, umask 077", acl_xattr({{1, 7}, {4, 7}, {0x20, 7}}, 0), "077"},
        {"everyone in the default ACL, umask 022", acl_xattr({{1, 7}, {4, 7}, {0x20, 7}}, 0), "022"},
        {"a named user in the default ACL, umask 077",
         acl_xattr({{1, 7}, {2, 5}, {4, 5}, {0x10, 7}, {0x20, 0}}, nobody), "077"},
        {"no default ACL, umask 027", {}, "027"},
    };
    for (const fuse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::temporary_directory stage;
        fs::create_directory(stage / "disk");
        fs::create_directory(stage / "mount");
        if (!c.default_acl.empty() &&
            !testing::set_xattr(stage / "disk", "system.posix_acl_default", c.default_acl)) {
            GTEST_SKIP() << "this file system has no ACLs";
        }
        const auto mounted = testing::run_process(
            "/bin/sh", {"-c", "bindfs \"$0\" \"$1\"", (stage / "disk").string(), (stage / "mount").string()},
            {.working_directory = stage.path()});
        if (mounted.exit_status != 0) {
            GTEST_SKIP() << "bindfs cannot mount here: " << mounted.standard_error;
        }
        const fs::path folder = stage / "mount";
        testing::write_file(folder / "in.bmp", testing::sample_bitmap());
        const auto touched =
            testing::run_process("/bin/sh", {"-c", std::string("umask ") + c.umask + " && touch touched"},
                                 {.working_directory = folder});
        const auto result = run(folder, as_user_with_umask(0, c.umask));
        expect_converted(result, folder / "in.bmp.qoi");
        EXPECT_EQ(touched.exit_status, 0);
        EXPECT_EQ(mode_of(folder / "in.bmp.qoi"), mode_of(folder / "touched"))
            << std::oct << "have " << mode_of(folder / "in.bmp.qoi") << ", touch gives "
            << mode_of(folder / "touched");
        EXPECT_EQ(xattr_of(folder / "in.bmp.qoi", "system.posix_acl_access"),
                  xattr_of(folder / "touched", "system.posix_acl_access"));
        EXPECT_EQ(testing::folder_entries(folder), (std::set<std::string>{"in.bmp", "in.bmp.qoi", "touched"}))
            << "the file that asked the file system was left behind";
        (void)testing::run_process("/bin/umount", {folder.string()}, {.working_directory = stage.path()});
    }
}

// A folder the user may write but not read still gives new files its
// default ACL: the output gets what touch gets there.
TEST_P(OutputAccess, FolderTheUserCannotReadStillGivesItsDefaultAcl)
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

// The same without /proc (a private mount namespace with an empty one),
// where the fallback cannot read the unreadable folder's default ACL: it
// asks the file system instead of falling back to the umask.
TEST_P(OutputAccess, FolderTheUserCannotReadGivesItsDefaultAclWithoutProc)
{
    if (const std::string reason = root_needed(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (const std::string refusal = testing::private_mounts_unavailable(); !refusal.empty()) {
        GTEST_SKIP() << refusal;
    }
    if (GetParam().anonymous_output) {
        GTEST_SKIP() << "an anonymous file gets its access from the kernel, /proc or not";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start without /proc";
#endif
    const testing::temporary_directory stage;
    const fs::path folder = stage / "drop";
    fs::create_directory(folder);
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    ASSERT_EQ(::chmod((folder / "in.bmp").c_str(), 0644), 0);
    // user::rwx, user:nobody:r--, group::---, mask::rwx, other::---
    const bytes default_acl = acl_xattr({{1, 7}, {2, 4}, {4, 0}, {0x10, 7}, {0x20, 0}}, nobody);
    if (!testing::set_xattr(folder, "system.posix_acl_default", default_acl)) {
        GTEST_SKIP() << "this file system has no default ACLs";
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0733), 0);
    ASSERT_EQ(::chmod(stage.path().c_str(), 0755), 0);
    const std::string as_user = "setpriv --reuid=" + std::to_string(another_user) +
                                " --regid=" + std::to_string(another_user) + " --clear-groups /bin/sh -c ";
    const std::string script = "mount -t tmpfs none /proc || exit 100\n" + as_user +
                               "'umask 022 && touch drop/touched && exec \"$0\" drop/in.bmp >/dev/null' '" +
                               GetParam().binary + "'";
    const auto shell = testing::run_process("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                                            {.working_directory = stage.path()});
    if (shell.exit_status == 100) {
        GTEST_SKIP() << "cannot mount over /proc here: " << shell.standard_error;
    }
    EXPECT_EQ(shell.exit_status, 0) << shell.standard_error;
    EXPECT_EQ(mode_of(folder / "in.bmp.qoi"), mode_of(folder / "touched"))
        << std::oct << "have " << mode_of(folder / "in.bmp.qoi") << ", touch gives "
        << mode_of(folder / "touched");
    EXPECT_EQ(xattr_of(folder / "in.bmp.qoi", "system.posix_acl_access"),
              xattr_of(folder / "touched", "system.posix_acl_access"));
}

// A dangling symbolic link gives way to a new file with the usual bits.
TEST_P(OutputAccess, DanglingLinkGivesWayToANewFileWithTheUsualBits)
{
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", testing::sample_bitmap());
    fs::create_symlink("nowhere", folder / "in.bmp.qoi");
    const auto result = run(folder.path(), {"/bin/sh", "-c", "umask 027 && exec \"$0\" \"$@\""});
    expect_converted(result, folder / "in.bmp.qoi");
    EXPECT_EQ(status_of(folder / "in.bmp.qoi").st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

// Root writing over the folder owner's output where the owner cannot be
// given (root on NFS, an unmapped user): the group still is, and with it
// the group's bits.
TEST_P(OutputAccessFaults, OwnerThatCannotBeGivenStillGivesTheGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give files to other users";
    }
    constexpr gid_t kept_group = 1002;
    const output_stage stage(
        {.output_mode = 0640, .output_owner = nobody, .output_group = kept_group, .folder_owner = nobody});
    const fs::path output = stage.output();
    const auto result = run(stage.folder(), testing::with_faults("chown-owner-fails"));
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
TEST_P(OutputAccessFaults, AclIsSetBeforeTheMode)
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

} // namespace
} // namespace qoify
