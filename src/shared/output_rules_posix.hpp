// The output file's trust rules on POSIX systems, as plain functions of
// what stat() says about the output's folder and the entry at its name,
// and of the running user: is the entry planted by another user, may it be
// replaced, may the folder take the file, and who may read the finished
// file? They make no system calls: the replacing file
// (replacing_file_posix.cpp) gathers the facts, asks here, and does the
// opening, writing, linking and renaming.
#pragma once

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qoify {

// What stat() reports that the rules read.
struct entry_facts {
    mode_t mode = 0; // the file type and permission bits
    uid_t owner = 0;
    bool is_input = false; // the input file itself, through some link
};

// What to do with the entry at the output's name.
enum class output_plan {
    write_into, // the user's own FIFO or character device: written into directly
    replace,    // a regular file, a symbolic link or other: a new file takes the name at commit
    refuse,     // nothing is written
};

// How a refusal is reported.
enum class output_refusal {
    none,
    cannot_open,    // "Cannot open file `x' in mode `wb'" with `error`
    cannot_replace, // "Cannot replace file `x'" with `error`
    unwritable,     // "Cannot write file `x': " and `reason`
    is_input,       // "Cannot write file `x': it is the input file `y' itself"
};

// Who may read the finished file.
enum class output_access {
    as_created,            // what a new file gets in the folder (the umask, or its default ACL)
    kept,                  // the replaced file's bits, owner, group and ACL
    as_created_within_old, // a new file's, narrowed for everyone else to what the replaced file allowed
};

struct output_decision {
    output_plan plan = output_plan::refuse;
    output_refusal refusal = output_refusal::none;
    int error = 0;
    std::string_view reason = {};
    // A regular file is opened for writing (without truncation) before
    // anything is converted: the open fails exactly where writing would.
    bool check_writable = false;
    output_access access = output_access::as_created;
};

// In a folder that everyone may write and that has the sticky bit (like
// /tmp), an entry that belongs to neither `user` nor the folder's owner was
// put there by someone else: it must not receive the image nor decide who
// may read it. The kernel's protected_fifos and protected_regular apply
// the same rule to creating opens, root included; it holds here whatever
// they are set to.
[[nodiscard]] bool planted_by_another_user(const entry_facts& folder, const entry_facts& entry,
                                           uid_t user) noexcept;

// The user's own entry: the user's, or, for root, the folder owner's or
// root's.
[[nodiscard]] bool owned_by_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept;

// Whether someone other than the user (for root: other than root and the
// folder's owner) may put an entry in the folder, by creating, linking or
// renaming: the folder's group or others may write it, or it is not the
// user's. With an ACL the group bits are its mask, which caps every named
// user's and group's entry, so the bits tell for the ACL too.
[[nodiscard]] bool others_may_write(const entry_facts& folder, uid_t user) noexcept;

// In a folder with the sticky bit only the owner of an entry, of the
// folder, or root may replace it; a planted regular file is refused to
// everyone.
[[nodiscard]] bool may_replace(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept;

// The whole decision for an existing entry at the output's name. A FIFO or
// a character device is written into only when it is the user's own (as
// owned_by_user says), in any folder, as the kernel's protected_fifos does
// in shared ones. A regular file passes on its access only where nobody
// else could have put it there: the user's own file in a folder only the
// user may write, whatever other names it has. Anywhere else the new file
// is created as usual and never allows more than the old one did.
[[nodiscard]] output_decision decide_output(const entry_facts& folder, const entry_facts& entry,
                                            uid_t user) noexcept;

// An append-only folder takes new names but lets none be replaced or
// removed: the output is refused there when it would replace an entry, or
// go through a named temporary (which could be neither renamed into place
// nor cleaned away).
[[nodiscard]] constexpr bool append_only_folder_refuses(bool append_only, bool replaces_entry,
                                                        bool named_temporary) noexcept
{
    return append_only && (replaces_entry || named_temporary);
}

// A file's permission bits (07777) and raw access ACL (empty where none).
struct file_permissions {
    mode_t mode = 0;
    std::vector<char> acl = {};
    friend bool operator==(const file_permissions&, const file_permissions&) = default;
};

// The access ACL that a file created with `mode` gets in a folder whose
// default ACL is `default_acl` (both in the kernel's extended-attribute
// form): the default ACL with the owner's, the other users' and the group
// class's permissions limited to those of `mode`, as creating the file with
// open() does. Empty if `default_acl` is not a well-formed ACL.
[[nodiscard]] std::vector<char> access_acl_for_new_file(const std::vector<char>& default_acl, mode_t mode);

// A new file's permissions narrowed to a replaced file's for everyone but
// the owner (the user, whose own access is as created): the other bits and
// the other entry intersected; the owning group's bits or entry limited to
// what the old file gave its owning group (with an ACL, that entry within
// its mask, not the group bits, which show the mask), and to nothing where
// the new file's group is not the old file's (`same_group` false); the mask
// to the old group class; named users and groups kept only where both ACLs
// have them, with what both give.
[[nodiscard]] file_permissions within_old(const file_permissions& created, const file_permissions& old,
                                          bool same_group);

// A kept access for a new file that could not be given the replaced file's
// group: nothing meant for that group goes to the group the file has
// instead: the set-group-ID bit, and the group bits or, with an ACL, the
// owning group's entry (the group bits are then the mask, which named
// entries keep).
[[nodiscard]] file_permissions without_lost_group(const file_permissions& kept);

// The parts of without_lost_group, for the tests.
[[nodiscard]] constexpr mode_t without_group_bits(mode_t mode) noexcept
{
    return mode & ~mode_t{02070};
}
[[nodiscard]] std::vector<char> without_owning_group(const std::vector<char>& acl);

} // namespace qoify
