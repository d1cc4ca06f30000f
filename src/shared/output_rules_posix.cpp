/*
 * Decides from file modes and owners alone whether an existing entry is written into, replaced or
 * refused, and edits raw ACL bytes for the file that takes its place. decide_output sorts by file
 * type first; only what is left goes through may_replace to the replace plan. The two public ACL
 * functions check the bytes with well_formed before a helper indexes them, then change a copy.
 * Nothing is kept between calls.
 */
#include "shared/output_rules_posix.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

namespace qoify {

bool planted_by_another_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    // Both bits are needed: mode 01777 counts, 01775 does not, since other users cannot create
    // entries there.
    const bool shared_sticky = (folder.mode & S_ISVTX) != 0 && (folder.mode & S_IWOTH) != 0;
    return shared_sticky && entry.owner != user && entry.owner != folder.owner;
}

bool owned_by_user(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    // Root passes for a file of uid 1000 in a folder of uid 1000, but not for the same file in a
    // folder of uid 0.
    return entry.owner == user || (user == 0 && entry.owner == folder.owner);
}

bool may_replace(const entry_facts& folder, const entry_facts& entry, uid_t user) noexcept
{
    if ((folder.mode & S_ISVTX) == 0) {
        return true;
    }
    // Tested before the root exception below, so root is refused too. A planted symbolic link
    // skips this test and falls to the ownership rule.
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
        if (!owned_by_user(folder, entry, user)) {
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
    // Regular files and symbolic links go on to the replacement rules.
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
            .keeps_access = regular && entry.links == 1 && owned_by_user(folder, entry, user)};
}

namespace {

// The kernel's ACL in extended-attribute form: a 4-byte version, then
// 8-byte entries of a 16-bit tag, 16-bit permissions and a 32-bit id, all
// little-endian.
constexpr std::size_t acl_header_bytes = 4;
constexpr std::size_t acl_entry_bytes = 8;
constexpr std::uint32_t acl_version = 2;
enum acl_tag : std::uint16_t {
    acl_user_obj = 0x01,
    acl_group_obj = 0x04,
    acl_mask = 0x10,
    acl_other = 0x20,
};

bool well_formed(const std::vector<char>& acl) noexcept
{
    // The length test comes first because the unsigned subtraction would wrap below 4 bytes. Three
    // entries, 4 + 3 * 8 = 28 bytes, pass; 30 bytes leave a remainder of 2 and fail.
    if (acl.size() < acl_header_bytes || (acl.size() - acl_header_bytes) % acl_entry_bytes != 0) {
        return false;
    }
    std::uint32_t version = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast through unsigned char keeps a byte of 0x80 or more from sign-extending over the
        // higher bytes.
        version |= static_cast<std::uint32_t>(static_cast<unsigned char>(acl[i])) << (8 * i);
    }
    return version == acl_version;
}

std::uint16_t tag_of(const std::vector<char>& acl, std::size_t entry) noexcept
{
    const std::size_t at = acl_header_bytes + entry * acl_entry_bytes;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(acl[at]) |
                                      static_cast<unsigned char>(acl[at + 1]) << 8);
}

// Limits an entry's permissions (its low three bits) to `allowed`.
void limit_permissions(std::vector<char>& acl, std::size_t entry, unsigned allowed) noexcept
{
    char& low = acl[acl_header_bytes + entry * acl_entry_bytes + 2];
    // Only clears bits: 7 limited to 6 gives 6, while 4 limited to 6 stays 4. ~7u preserves the
    // bits above the permissions.
    low = static_cast<char>(static_cast<unsigned char>(low) & (allowed | ~7u));
}

std::size_t entry_count(const std::vector<char>& acl) noexcept
{
    return (acl.size() - acl_header_bytes) / acl_entry_bytes;
}

bool has_mask(const std::vector<char>& acl) noexcept
{
    for (std::size_t entry = 0; entry < entry_count(acl); ++entry) {
        if (tag_of(acl, entry) == acl_mask) {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<char> access_acl_for_new_file(const std::vector<char>& default_acl, mode_t mode)
{
    if (!well_formed(default_acl)) {
        return {};
    }
    std::vector<char> acl = default_acl;
    // The group class is the mask where there is one, the owning group otherwise.
    const std::uint16_t group_class = has_mask(acl) ? acl_mask : acl_group_obj;
    for (std::size_t entry = 0; entry < entry_count(acl); ++entry) {
        // Entries for named users and groups stay as they are, because the mask caps them; so does
        // the owning group's entry where a mask exists. With mode 0666, a mask of 7 becomes 6.
        const std::uint16_t tag = tag_of(acl, entry);
        if (tag == acl_user_obj) {
            limit_permissions(acl, entry, (mode >> 6) & 7);
        } else if (tag == group_class) {
            limit_permissions(acl, entry, (mode >> 3) & 7);
        } else if (tag == acl_other) {
            limit_permissions(acl, entry, mode & 7);
        }
    }
    return acl;
}

std::vector<char> without_owning_group(const std::vector<char>& acl)
{
    if (!well_formed(acl)) {
        return {};
    }
    std::vector<char> limited = acl;
    for (std::size_t entry = 0; entry < entry_count(limited); ++entry) {
        // The mask and the named entries are left alone, so access granted by name survives.
        if (tag_of(limited, entry) == acl_group_obj) {
            limit_permissions(limited, entry, 0);
        }
    }
    return limited;
}

} // namespace qoify
