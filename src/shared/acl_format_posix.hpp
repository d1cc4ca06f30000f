// POSIX ACLs in the kernel's extended-attribute form (the value of
// system.posix_acl_access and system.posix_acl_default): a 4-byte version,
// then 8-byte entries of a 16-bit tag, 16-bit permissions and a 32-bit id,
// all little-endian. Reading and writing that form, and nothing else: what
// an output's ACL should be is decided in output_rules_posix.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qoify {

enum class acl_tag : std::uint16_t {
    user_obj = 0x01,  // the owner
    user = 0x02,      // a named user
    group_obj = 0x04, // the owning group
    group = 0x08,     // a named group
    mask = 0x10,      // the most any group-class entry grants
    other = 0x20,
};

struct acl_entry {
    acl_tag tag{};
    std::uint16_t permissions = 0; // read 4, write 2, execute 1
    std::uint32_t id = 0;          // the user or group of a named entry
    friend bool operator==(const acl_entry&, const acl_entry&) = default;
};

// The entries of a well-formed ACL, or nothing.
[[nodiscard]] std::optional<std::vector<acl_entry>> parse_acl(const std::vector<char>& acl);

// The permission bits (0777) the ACL shows in a file's mode: the owner's,
// the group class's (the mask where there is one, the owning group
// otherwise) and the others'.
[[nodiscard]] unsigned permission_bits_of(const std::vector<acl_entry>& entries) noexcept;

// The extended-attribute form of `entries`.
[[nodiscard]] std::vector<char> encode_acl(const std::vector<acl_entry>& entries);

} // namespace qoify
