#include "shared/output_rules_posix.hpp"

#include <cerrno>

#include <sys/stat.h>

namespace qoify {

bool planted_by_another_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    const bool shared_sticky = (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0;
    return shared_sticky && entry.owner != user && entry.owner != folder.owner;
}

bool owned_by_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    return entry.owner == user || (user == 0 && entry.owner == folder.owner);
}

bool may_replace(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    if ((folder.mode & S_ISVTX) == 0) {
        return true;
    }
    if (S_ISREG(entry.mode) && planted_by_another_user(folder, entry, user)) {
        return false;
    }
    return user == 0 || entry.owner == user || folder.owner == user;
}

output_decision decide_output(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    switch (entry.mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
        if (planted_by_another_user(folder, entry, user)) {
            return {.plan = output_plan::refuse, .refusal = output_refusal::cannot_open, .error = EACCES};
        }
        return {.plan = output_plan::write_into};
    case S_IFDIR:
        return {.plan = output_plan::refuse, .refusal = output_refusal::cannot_open, .error = EISDIR};
    case S_IFBLK:
        return {.plan = output_plan::refuse,
                .refusal = output_refusal::unwritable,
                .reason = "it is a block device"};
    case S_IFSOCK:
        return {
            .plan = output_plan::refuse, .refusal = output_refusal::unwritable, .reason = "it is a socket"};
    default: break;
    }
    if (!may_replace(folder, entry, user)) {
        return {.plan = output_plan::refuse, .refusal = output_refusal::cannot_replace, .error = EPERM};
    }
    // A private output stays private, its ACL included; another user's
    // file, or a link, gives way to a new file as this user creates one.
    const bool regular = S_ISREG(entry.mode);
    return {.plan = output_plan::replace,
            .probe_writable = regular,
            .keeps_access = regular && owned_by_user(folder, entry, user)};
}

} // namespace qoify
