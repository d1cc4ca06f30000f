// The output file's trust rules on POSIX systems, as plain functions of
// what stat() says about the output's folder and the entry at its name,
// and of the running user: is the entry planted by another user, may it be
// replaced, and whose permissions does the finished file take? They make
// no system calls: the replacing file (replacing_file_posix.cpp) gathers
// the facts, asks here, and does the opening, writing, linking and
// renaming.
#pragma once

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qoify {

// What stat() reports that the rules read.
struct entry_facts {
    mode_t mode = 0; // the file type and permission bits
    uid_t owner = 0;
    nlink_t links = 1;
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
};

struct output_decision {
    output_plan plan = output_plan::refuse;
    output_refusal refusal = output_refusal::none;
    int error = 0;
    std::string_view reason = {};
    // A regular file is opened for writing (without truncation) before
    // anything is converted: the open fails exactly where writing would.
    bool probe_writable = false;
    // Whether the replaced file's permission bits, owner, group and ACL
    // pass on to the new one; otherwise it gets what a new file gets.
    // Only the user's own file with no other name decides: a hard link
    // another user made to a file of the user's, which the user shares
    // with them, must not decide who reads the new image.
    bool keeps_access = false;
};

// In a folder that everyone may write and that has the sticky bit (like
// /tmp), an entry that belongs to neither `user` nor the folder's owner was
// put there by someone else: it must not receive the image nor decide who
// may read it. The kernel's protected_fifos and protected_regular apply
// the same rule to creating opens, root included; it holds here whatever
// they are set to.
[[nodiscard]] bool planted_by_another_user(const entry_facts& folder, const entry_facts& entry,
                                           uid_t user) noexcept;

// Whose permissions a replaced file may pass on: the user's own file, or,
// for root, a file of the folder's owner or of root.
[[nodiscard]] bool owned_by_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept;

// In a folder with the sticky bit only the owner of an entry, of the
// folder, or root may replace it; a planted regular file is refused to
// everyone.
[[nodiscard]] bool may_replace(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept;

// The whole decision for an existing entry at the output's name. A FIFO or
// a character device is written into only when it is the user's own (as
// owned_by_user says), in any folder, as the kernel's protected_fifos does
// in shared ones.
[[nodiscard]] output_decision decide_output(const entry_facts& folder, const entry_facts& entry,
                                            uid_t user) noexcept;

// The access ACL that a file created with `mode` gets in a folder whose
// default ACL is `default_acl` (both in the kernel's extended-attribute
// form): the default ACL with the owner's, the other users' and the group
// class's permissions limited to those of `mode`, as creating the file with
// open() does. Empty if `default_acl` is not a well-formed ACL.
[[nodiscard]] std::vector<char> access_acl_for_new_file(const std::vector<char>& default_acl, mode_t mode);

// The same access ACL without the owning group's permissions: for a file
// that cannot keep the group they were meant for.
[[nodiscard]] std::vector<char> without_owning_group(const std::vector<char>& acl);

// The permission bits of a replaced file that cannot keep its group: the
// group's bits and the set-group-ID bit are dropped, never given to the
// group the new file has instead.
[[nodiscard]] constexpr mode_t without_group_bits(mode_t mode) noexcept
{
    return mode & ~mode_t{02070};
}

} // namespace qoify
