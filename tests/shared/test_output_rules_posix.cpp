// The output's trust rules as a table, without root: folder modes and
// owners, entry kinds and owners, and the running user, against what the
// replacing file must do with the entry. The process tests
// (tests/app/test_output_access_posix.cpp and
// test_output_appearance_posix.cpp) show the same end to end.
#include "shared/output_rules_posix.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include <sys/stat.h>

namespace qoify {
namespace {

constexpr uid_t root = 0;
constexpr uid_t me = 1000;
constexpr uid_t other = 2000;

struct rule_case {
    const char* name;
    entry_facts folder;
    entry_facts entry;
    uid_t user;
    output_decision want;
};

void PrintTo(const rule_case& c, std::ostream* out)
{
    *out << c.name;
}

constexpr output_decision replace_keeping{
    .plan = output_plan::replace, .check_writable = true, .access = output_access::kept};
constexpr output_decision replace_narrowed{
    .plan = output_plan::replace, .check_writable = true, .access = output_access::as_created_within_old};
constexpr output_decision replace_link{.plan = output_plan::replace};
constexpr output_decision write_into{.plan = output_plan::write_into};
constexpr output_decision others_fifo{.plan = output_plan::refuse,
                                      .refusal = output_refusal::unwritable,
                                      .reason = "it is another user's FIFO"};
constexpr output_decision others_device{.plan = output_plan::refuse,
                                        .refusal = output_refusal::unwritable,
                                        .reason = "it is another user's character device"};
constexpr output_decision not_replaceable{
    .plan = output_plan::refuse, .refusal = output_refusal::cannot_replace, .error = EPERM};

constexpr mode_t file = S_IFREG | 0644;
constexpr mode_t fifo = S_IFIFO | 0666;
constexpr mode_t device = S_IFCHR | 0666;
constexpr mode_t link = S_IFLNK | 0777;
constexpr entry_facts my_folder{S_IFDIR | 0755, me};
constexpr entry_facts my_private_folder{S_IFDIR | 0700, me};
constexpr entry_facts my_group_folder{S_IFDIR | 02775, me};         // the group may write
constexpr entry_facts others_folder{S_IFDIR | 0755, other};         // written by me only through an ACL
constexpr entry_facts shared_tmp{S_IFDIR | 01777, root};            // like /tmp
constexpr entry_facts others_shared_sticky{S_IFDIR | 01777, other}; // world-writable, sticky, another's
constexpr entry_facts group_sticky{S_IFDIR | 01775, other};         // sticky, not world-writable
constexpr entry_facts open_folder{S_IFDIR | 0777, root};            // world-writable, no sticky bit

const rule_case rule_cases[] = {
    // A folder only the user may write: the user's own file there was put
    // there by the user, whatever other names it has, and keeps its access.
    {"own_file_in_own_folder_keeps_its_access", my_folder, {file, me}, me, replace_keeping},
    {"own_file_in_private_folder_keeps_its_access", my_private_folder, {file, me}, me, replace_keeping},
    {"others_file_in_own_folder_is_narrowed", my_folder, {file, other}, me, replace_narrowed},
    {"link_is_replaced_never_followed", my_folder, {link, me}, me, replace_link},
    {"own_fifo_is_written_into", my_folder, {fifo, me}, me, write_into},
    {"own_device_is_written_into", my_folder, {device, me}, me, write_into},
    {"the_input_itself_is_refused",
     my_folder,
     {file, me, true},
     me,
     {.plan = output_plan::refuse, .refusal = output_refusal::is_input}},
    {"folder_is_refused",
     my_folder,
     {S_IFDIR | 0755, me},
     me,
     {.plan = output_plan::refuse, .refusal = output_refusal::cannot_open, .error = EISDIR}},
    {"block_device_is_refused",
     my_folder,
     {S_IFBLK | 0660, me},
     me,
     {.plan = output_plan::refuse, .refusal = output_refusal::unwritable, .reason = "it is a block device"}},
    {"socket_is_refused",
     my_folder,
     {S_IFSOCK | 0755, me},
     me,
     {.plan = output_plan::refuse, .refusal = output_refusal::unwritable, .reason = "it is a socket"}},
    // A folder others may write: another user may have moved or linked a
    // file of the user's to the name, so no file there widens who reads
    // the image: it is created as usual and narrowed to the old file.
    {"own_file_in_group_writable_folder_is_narrowed", my_group_folder, {file, me}, me, replace_narrowed},
    {"own_file_in_world_writable_folder_is_narrowed", open_folder, {file, me}, me, replace_narrowed},
    {"own_file_in_tmp_is_narrowed", shared_tmp, {file, me}, me, replace_narrowed},
    {"own_file_in_anothers_folder_is_narrowed", others_folder, {file, me}, me, replace_narrowed},
    {"root_narrows_its_own_file_in_tmp", shared_tmp, {file, root}, root, replace_narrowed},
    {"root_narrows_the_folder_owners_file_in_their_shared_folder",
     others_shared_sticky,
     {file, other},
     root,
     replace_narrowed},
    {"root_narrows_its_own_file_in_a_group_folder", my_group_folder, {file, root}, root, replace_narrowed},
    // A shared sticky folder: what another user planted is refused, root included.
    {"planted_file_in_tmp_is_refused", shared_tmp, {file, other}, me, not_replaceable},
    {"planted_fifo_in_tmp_is_refused", shared_tmp, {fifo, other}, me, others_fifo},
    {"planted_device_in_tmp_is_refused", shared_tmp, {device, other}, me, others_device},
    {"planted_file_in_tmp_is_refused_to_root", shared_tmp, {file, other}, root, not_replaceable},
    {"planted_fifo_in_tmp_is_refused_to_root", shared_tmp, {fifo, other}, root, others_fifo},
    {"own_fifo_in_tmp_is_written_into", shared_tmp, {fifo, me}, me, write_into},
    {"folder_owners_fifo_in_tmp_is_refused", shared_tmp, {fifo, root}, me, others_fifo},
    {"folder_owners_file_in_tmp_is_not_replaceable_by_others", shared_tmp, {file, root}, me, not_replaceable},
    {"others_link_in_tmp_is_not_replaceable", shared_tmp, {link, other}, me, not_replaceable},
    {"root_replaces_others_link_in_tmp", shared_tmp, {link, other}, root, replace_link},
    {"folder_owner_replaces_planted_link", others_shared_sticky, {link, me}, other, replace_link},
    {"folder_owner_may_not_take_a_planted_file", others_shared_sticky, {file, me}, other, not_replaceable},
    // A sticky folder that only a group may write: nothing is planted, but
    // only owners and root may replace.
    {"group_sticky_others_file_is_not_replaceable", group_sticky, {file, root}, me, not_replaceable},
    {"group_sticky_root_narrows_others_file", group_sticky, {file, me}, root, replace_narrowed},
    {"group_sticky_others_fifo_is_refused", group_sticky, {fifo, root}, me, others_fifo},
    // World-writable without the sticky bit: anyone may replace.
    {"open_folder_others_file_is_narrowed", open_folder, {file, other}, me, replace_narrowed},
    {"open_folder_others_fifo_is_refused", open_folder, {fifo, other}, me, others_fifo},
    {"open_folder_others_device_is_refused", open_folder, {device, other}, me, others_device},
    // Only one's own FIFO or device receives the image, in any folder.
    {"others_fifo_in_own_folder_is_refused", my_folder, {fifo, other}, me, others_fifo},
    {"root_writes_into_folder_owners_fifo", my_folder, {fifo, me}, root, write_into},
    {"root_refuses_a_third_users_fifo", my_folder, {fifo, other}, root, others_fifo},
    // Root passes on the access of root's and the folder owner's files, in
    // a folder only they may write.
    {"root_keeps_folder_owners_file_access", my_folder, {file, me}, root, replace_keeping},
    {"root_keeps_its_own_files_access_in_anothers_folder", my_folder, {file, root}, root, replace_keeping},
    {"root_narrows_a_third_users_file", my_folder, {file, other}, root, replace_narrowed},
};

class OutputRules : public ::testing::TestWithParam<rule_case> {};

TEST_P(OutputRules, DecideWhatTheOutputDoesWithTheEntry)
{
    const rule_case& c = GetParam();
    const output_decision have = decide_output(c.folder, c.entry, c.user);
    EXPECT_EQ(have.plan, c.want.plan);
    EXPECT_EQ(have.refusal, c.want.refusal);
    EXPECT_EQ(have.error, c.want.error);
    EXPECT_EQ(have.reason, c.want.reason);
    EXPECT_EQ(have.check_writable, c.want.check_writable);
    EXPECT_EQ(have.access, c.want.access);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputRules, ::testing::ValuesIn(rule_cases),
                         [](const ::testing::TestParamInfo<rule_case>& info) {
                             return std::string(info.param.name);
                         });

// An ACL in the kernel's extended-attribute form, from (tag, permissions, id)
// entries.
struct acl_entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
};

std::vector<char> acl(std::initializer_list<acl_entry> entries)
{
    std::vector<char> bytes{2, 0, 0, 0};
    for (const acl_entry& entry : entries) {
        for (const std::uint32_t value : {std::uint32_t{entry.tag}, std::uint32_t{entry.permissions}}) {
            bytes.push_back(static_cast<char>(value & 0xFF));
            bytes.push_back(static_cast<char>(value >> 8));
        }
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>(entry.id >> shift));
        }
    }
    return bytes;
}

constexpr std::uint32_t no_id = 0xFFFFFFFF;
constexpr std::uint16_t user_obj = 1, named_user = 2, group_obj = 4, named_group = 8, mask = 0x10,
                        other_tag = 0x20;

// A new file takes the folder's default ACL with the owner's, the group
// class's and the others' permissions limited to the mode it is created
// with; named entries keep theirs (the mask limits them).
TEST(NewFileAcl, IsTheDefaultAclLimitedByTheCreationMode)
{
    const std::vector<char> with_mask = acl({{user_obj, 7, no_id},
                                             {named_user, 7, 65534},
                                             {group_obj, 5, no_id},
                                             {named_group, 7, 1002},
                                             {mask, 7, no_id},
                                             {other_tag, 5, no_id}});
    EXPECT_EQ(access_acl_for_new_file(with_mask, 0666), acl({{user_obj, 6, no_id},
                                                             {named_user, 7, 65534},
                                                             {group_obj, 5, no_id},
                                                             {named_group, 7, 1002},
                                                             {mask, 6, no_id},
                                                             {other_tag, 4, no_id}}));
    // Without a mask the owning group is the group class.
    const std::vector<char> minimal =
        acl({{user_obj, 7, no_id}, {group_obj, 7, no_id}, {other_tag, 7, no_id}});
    EXPECT_EQ(access_acl_for_new_file(minimal, 0640),
              acl({{user_obj, 6, no_id}, {group_obj, 4, no_id}, {other_tag, 0, no_id}}));
    EXPECT_TRUE(access_acl_for_new_file({}, 0666).empty()) << "no default ACL";
    EXPECT_TRUE(access_acl_for_new_file({1, 0, 0, 0, 1, 0}, 0666).empty()) << "not an ACL";
}

// A file that cannot keep its group keeps nothing that was meant for it.
TEST(LostGroup, LosesTheGroupsPermissions)
{
    EXPECT_EQ(without_group_bits(02775), 0705u);
    EXPECT_EQ(without_group_bits(0640), 0600u);
    EXPECT_EQ(without_lost_group({.mode = 02750}), (file_permissions{.mode = 0700}));
    // With an ACL: the set-group-ID bit and the owning group's entry go;
    // the mask (the group bits, execute included) stays for named entries.
    const std::vector<char> kept_acl = acl({{user_obj, 7, no_id},
                                            {named_user, 5, 1},
                                            {group_obj, 7, no_id},
                                            {mask, 7, no_id},
                                            {other_tag, 5, no_id}});
    EXPECT_EQ(without_lost_group({.mode = 02775, .acl = kept_acl}),
              (file_permissions{.mode = 0775,
                                .acl = acl({{user_obj, 7, no_id},
                                            {named_user, 5, 1},
                                            {group_obj, 0, no_id},
                                            {mask, 7, no_id},
                                            {other_tag, 5, no_id}})}));
    EXPECT_EQ(without_owning_group(acl(
                  {{user_obj, 6, no_id}, {group_obj, 6, no_id}, {mask, 6, no_id}, {other_tag, 0, no_id}})),
              acl({{user_obj, 6, no_id}, {group_obj, 0, no_id}, {mask, 6, no_id}, {other_tag, 0, no_id}}));
}

// Narrowed to the old file: the user's own access is as created; the group
// and others get what both give; named entries only where both name the
// same user or group.
TEST(NarrowedAccess, NeverAllowsMoreThanTheOldFileDid)
{
    struct narrowing_case {
        const char* name;
        file_permissions created, old, want;
        bool same_group = true; // the new file's group is the old file's
    };
    const std::vector<char> created_acl = acl({{user_obj, 6, no_id},
                                               {named_user, 6, 2000},
                                               {named_user, 4, 3000},
                                               {group_obj, 4, no_id},
                                               {named_group, 6, 1002},
                                               {mask, 6, no_id},
                                               {other_tag, 4, no_id}});
    const narrowing_case cases[] = {
        {"bits: group and others limited, the owner not", {.mode = 0644}, {.mode = 0400}, {.mode = 0600}},
        {"bits: a wider old file widens nothing", {.mode = 0600}, {.mode = 0666}, {.mode = 0600}},
        {"bits: set-id bits of the old file do not pass", {.mode = 0644}, {.mode = 06755}, {.mode = 0644}},
        {"an old ACL narrows a new file without one by its bits",
         {.mode = 0644},
         {.mode = 0640,
          .acl = acl({{user_obj, 6, no_id},
                      {named_user, 6, 2000},
                      {group_obj, 4, no_id},
                      {mask, 4, no_id},
                      {other_tag, 0, no_id}})},
         {.mode = 0640}},
        {"named entries only where both have them, with what both give (the old mask too)",
         {.mode = 0664, .acl = created_acl},
         {.mode = 0640,
          .acl = acl({{user_obj, 6, no_id},
                      {named_user, 6, 2000},
                      {group_obj, 4, no_id},
                      {mask, 4, no_id},
                      {other_tag, 0, no_id}})},
         {.mode = 0640,
          .acl = acl({{user_obj, 6, no_id},
                      {named_user, 4, 2000},
                      {group_obj, 4, no_id},
                      {mask, 4, no_id},
                      {other_tag, 0, no_id}})}},
        {"an old file without an ACL names nobody",
         {.mode = 0664, .acl = created_acl},
         {.mode = 0644},
         {.mode = 0644,
          .acl =
              acl({{user_obj, 6, no_id}, {group_obj, 4, no_id}, {mask, 4, no_id}, {other_tag, 4, no_id}})}},
        // With an ACL the old group bits are its mask: the owning group had
        // only its own entry (here nothing; only uid 4321 could read).
        {"an old ACL's owning group entry, not its mask, limits the new group bits",
         {.mode = 0640},
         {.mode = 0640,
          .acl = acl({{user_obj, 6, no_id},
                      {named_user, 4, 4321},
                      {group_obj, 0, no_id},
                      {mask, 4, no_id},
                      {other_tag, 0, no_id}})},
         {.mode = 0600}},
        // The old owning group's entry counts within the old mask, and a
        // named group counts only where the old file names that very group.
        {"an old owning group entry counts within the old mask; another named group is dropped",
         {.mode = 0664,
          .acl = acl({{user_obj, 6, no_id},
                      {group_obj, 6, no_id},
                      {named_group, 6, 4},
                      {mask, 6, no_id},
                      {other_tag, 4, no_id}})},
         {.mode = 0640,
          .acl = acl({{user_obj, 6, no_id},
                      {group_obj, 6, no_id},
                      {named_group, 4, 8},
                      {mask, 4, no_id},
                      {other_tag, 0, no_id}})},
         {.mode = 0640,
          .acl =
              acl({{user_obj, 6, no_id}, {group_obj, 4, no_id}, {mask, 4, no_id}, {other_tag, 0, no_id}})}},
        // What the old file gave its group is nothing to another group.
        {"bits: the old group's bits do not pass to another group",
         {.mode = 0640},
         {.mode = 0640},
         {.mode = 0600},
         false},
        {"an ACL's owning group entry gets nothing from another group's",
         {.mode = 0664, .acl = created_acl},
         {.mode = 0664, .acl = created_acl},
         {.mode = 0664,
          .acl = acl({{user_obj, 6, no_id},
                      {named_user, 6, 2000},
                      {named_user, 4, 3000},
                      {group_obj, 0, no_id},
                      {named_group, 6, 1002},
                      {mask, 6, no_id},
                      {other_tag, 4, no_id}})},
         false},
    };
    for (const narrowing_case& c : cases) {
        const file_permissions have = within_old(c.created, c.old, c.same_group);
        EXPECT_EQ(have.mode, c.want.mode)
            << c.name << std::oct << ": have mode " << have.mode << ", want " << c.want.mode;
        EXPECT_EQ(have.acl, c.want.acl) << c.name;
    }
}

// An append-only folder refuses what it could not undo: replacing an entry,
// or a named temporary (which could not be renamed or removed).
TEST(AppendOnlyFolder, RefusesOnlyWhatItCouldNotUndo)
{
    EXPECT_FALSE(append_only_folder_refuses(false, true, true));
    EXPECT_FALSE(append_only_folder_refuses(true, false, false)) << "a new output by an anonymous file";
    EXPECT_TRUE(append_only_folder_refuses(true, true, false)) << "replacing an entry";
    EXPECT_TRUE(append_only_folder_refuses(true, false, true)) << "a named temporary";
}

} // namespace
} // namespace qoify
