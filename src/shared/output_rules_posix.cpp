/*
 * Turns owners, mode bits and raw ACLs into two answers: what to do with the entry at the output's
 * name, and which permissions a new file ends up with. decide_output() gives the first through a
 * chain of tests where the first match wins, built on the small predicates above it. The other
 * functions parse an ACL, intersect or clear permissions entry by entry, and encode it again.
 * These edits only take permissions away, and bytes that do not parse count as no ACL.
 */
#include "shared/output_rules_posix.hpp"

#include "shared/acl_format_posix.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace qoify {

bool planted_by_another_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    // Both bits are needed: a sticky folder that only its group may write does not count as shared
    // here.
    const bool shared_sticky = (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0;
    return shared_sticky && entry.owner != user && entry.owner != folder.owner;
}

bool owned_by_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    return entry.owner == user || (user == 0 && entry.owner == folder.owner);
}

bool others_may_write(const entry_facts& folder, uid_t user) noexcept
{
    // A folder of mode 0755 owned by root still counts for user 1000, since its owner can add
    // entries there; for root the owner does not matter.
    return (folder.mode & (S_IWGRP | S_IWOTH)) != 0 || (user != 0 && folder.owner != user);
}

bool may_replace(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    if ((folder.mode & S_ISVTX) == 0) {
        return true;
    }
    // Tested before the root exemption below, so root is refused too. A planted symbolic link
    // passes on to the ownership test, because replacing it never opens what it points to.
    if (S_ISREG(entry.mode) && planted_by_another_user(folder, entry, user)) {
        return false;
    }
    return user == 0 || entry.owner == user || folder.owner == user;
}

namespace {

// What the rules say of an entry that is not a regular file, a symbolic
// link or something else a new file may replace; nothing otherwise.
bool decide_special_entry(const entry_facts& folder, const entry_facts& entry, uid_t user,
                          output_decision& decision) noexcept
{
    const bool owned = owned_by_user(folder, entry, user);
    switch (entry.mode & S_IFMT) {
    case S_IFIFO:
        decision = owned ? output_decision{.plan = output_plan::write_into}
                         : output_decision{.refusal = output_refusal::unwritable,
                                           .reason = "it is another user's FIFO"};
        return true;
    case S_IFCHR:
        decision = owned ? output_decision{.plan = output_plan::write_into}
                         : output_decision{.refusal = output_refusal::unwritable,
                                           .reason = "it is another user's character device"};
        return true;
    // EISDIR is the error that opening a folder for writing gives.
    case S_IFDIR: decision = {.refusal = output_refusal::cannot_open, .error = EISDIR}; return true;
    case S_IFBLK:
        decision = {.refusal = output_refusal::unwritable, .reason = "it is a block device"};
        return true;
    case S_IFSOCK:
        decision = {.refusal = output_refusal::unwritable, .reason = "it is a socket"};
        return true;
    // Regular files and symbolic links leave the decision untouched, and the caller goes on to its
    // own tests.
    default: return false;
    }
}

} // namespace

output_decision decide_output(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    if (entry.is_input) {
        return {.refusal = output_refusal::is_input};
    }
    // Comes before may_replace() because a FIFO or device is written into, not replaced, so the
    // sticky-bit rule has no bearing on it.
    if (output_decision special; decide_special_entry(folder, entry, user, special)) {
        return special;
    }
    if (!may_replace(folder, entry, user)) {
        return {.refusal = output_refusal::cannot_replace, .error = EPERM};
    }
    if (!S_ISREG(entry.mode)) {
        return {.plan = output_plan::replace}; // a link is replaced, never followed
    }
    // User 1000's own file in their 0755 folder passes on its access; in a 0775 folder the group
    // could have put it there, so the new file's access is only narrowed by it.
    const bool only_the_user_put_it_there =
        owned_by_user(folder, entry, user) && !others_may_write(folder, user);
    return {.plan = output_plan::replace,
            .check_writable = true,
            .access =
                only_the_user_put_it_there ? output_access::kept : output_access::as_created_within_old};
}

namespace {

// The permissions a mode gives a class: 2 for the owner, 1 for the group, 0 for others.
std::uint16_t class_bits(mode_t mode, int shift) noexcept
{
    // For example, mode 0640 with shift 1 gives 064 & 7 = 4, read only.
    return static_cast<std::uint16_t>((mode >> (3 * shift)) & 7);
}

// The id is compared only for named users and groups; the other tags match whatever id is passed.
// The result points into the vector, or is null when nothing matches.
const acl_entry* find_entry(const std::vector<acl_entry>& entries, acl_tag tag, std::uint32_t id) noexcept
{
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const acl_entry& entry) {
        return entry.tag == tag && (entry.id == id || (tag != acl_tag::user && tag != acl_tag::group));
    });
    return found == entries.end() ? nullptr : &*found;
}

bool has_tag(const std::vector<acl_entry>& entries, acl_tag tag) noexcept
{
    return find_entry(entries, tag, 0) != nullptr;
}

} // namespace

std::vector<char> access_acl_for_new_file(const std::vector<char>& default_acl, mode_t mode)
{
    std::optional<std::vector<acl_entry>> entries = parse_acl(default_acl);
    if (!entries) {
        return {};
    }
    // Where a mask exists it stands for the group class, so the owning group's entry stays as it
    // is and the mask caps it. With mask rwx, group r-x and mode 0640, the mask becomes r-- and
    // the group entry remains r-x.
    const acl_tag group_class = has_tag(*entries, acl_tag::mask) ? acl_tag::mask : acl_tag::group_obj;
    for (acl_entry& entry : *entries) {
        if (entry.tag == acl_tag::user_obj) {
            entry.permissions &= class_bits(mode, 2);
        } else if (entry.tag == group_class) {
            entry.permissions &= class_bits(mode, 1);
        } else if (entry.tag == acl_tag::other) {
            entry.permissions &= class_bits(mode, 0);
        }
    }
    return encode_acl(*entries);
}

file_permissions within_old(const file_permissions& created, const file_permissions& old, bool same_group)
{
    // Without a usable old ACL the list is empty: the group limit then comes from the mode bits
    // alone, and every named entry of the new file is dropped below.
    const std::vector<acl_entry> old_entries = parse_acl(old.acl).value_or(std::vector<acl_entry>{});
    // What the old file gave its group class (its mask, where it has an
    // ACL), its owning group (that entry within the mask) and others. What
    // it gave its group is nothing to a file of another group.
    const std::uint16_t old_group_class = class_bits(old.mode, 1);
    const acl_entry* old_group = find_entry(old_entries, acl_tag::group_obj, 0);
    // An old group entry of r-x under a mask of rw- gives 5 & 6 = 4, so the group really had read
    // only.
    const std::uint16_t old_owning_group = !same_group            ? 0
                                           : old_group != nullptr ? old_group->permissions & old_group_class
                                                                  : old_group_class;
    const std::optional<std::vector<acl_entry>> created_entries = parse_acl(created.acl);
    if (!created_entries) {
        // Created 0664 over an old 0640 in the same group: the limit is 040, and the result 0600 |
        // 040 = 0640. With another group the limit is 0 and the result 0600.
        const mode_t group_and_others = (mode_t{old_owning_group} << 3) | (old.mode & 07);
        return {.mode = (created.mode & ~mode_t{077}) | (created.mode & group_and_others)};
    }
    std::vector<acl_entry> kept;
    for (acl_entry entry : *created_entries) {
        switch (entry.tag) {
        case acl_tag::user_obj: break;
        case acl_tag::group_obj: entry.permissions &= old_owning_group; break;
        case acl_tag::mask: entry.permissions &= old_group_class; break;
        case acl_tag::other: entry.permissions &= class_bits(old.mode, 0); break;
        default: {
            const acl_entry* same = find_entry(old_entries, entry.tag, entry.id);
            if (same == nullptr) {
                continue; // a user or group the old file did not name
            }
            // The old mask applies here as well: a user named with rw- under an old mask of r--
            // keeps at most r--.
            entry.permissions &= same->permissions & old_group_class;
        }
        }
        kept.push_back(entry);
    }
    // Only the set-ID and sticky bits come from the created mode; the rest is derived from the
    // kept entries, so that mode and ACL agree.
    return {.mode = (created.mode & 07000) | permission_bits_of(kept), .acl = encode_acl(kept)};
}

std::vector<char> without_owning_group(const std::vector<char>& acl)
{
    std::optional<std::vector<acl_entry>> entries = parse_acl(acl);
    if (!entries) {
        return {};
    }
    for (acl_entry& entry : *entries) {
        if (entry.tag == acl_tag::group_obj) {
            // The entry is emptied, not erased, because a valid ACL must have one for the owning
            // group.
            entry.permissions = 0;
        }
    }
    return encode_acl(*entries);
}

file_permissions without_lost_group(const file_permissions& kept)
{
    const std::optional<std::vector<acl_entry>> entries = parse_acl(kept.acl);
    if (!entries) {
        return {.mode = without_group_bits(kept.mode)};
    }
    // With an ACL the group bits are the mask, which the named entries
    // keep: only the owning group's entry goes.
    std::vector<char> acl = without_owning_group(kept.acl);
    const mode_t shown = permission_bits_of(parse_acl(acl).value_or(std::vector<acl_entry>{}));
    // 05000 carries over the set-user-ID and sticky bits and leaves out set-group-ID, which would
    // act for the wrong group.
    return {.mode = (kept.mode & 05000) | shown, .acl = std::move(acl)};
}

} // namespace qoify
