/*
 * Converts between the byte form of an ACL and a list of entries, and derives mode bits from such
 * a list. Parsing checks only the length and the version; tags, permissions and ids pass through
 * unjudged, in their stored order. Encoding writes the same layout back, so a parsed ACL encodes
 * to the bytes it came from.
 */
#include "shared/acl_format_posix.hpp"

#include <cstddef>

namespace qoify {

namespace {

constexpr std::size_t header_bytes = 4;
constexpr std::size_t entry_bytes = 8;
constexpr std::uint32_t version = 2;

// The caller must keep at + size within `bytes`, and `size` at most 4 so that the shift stays
// below 32.
std::uint32_t load_le(const std::vector<char>& bytes, std::size_t at, std::size_t size) noexcept
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the unsigned char step, a negative char would sign-extend and set all the higher
        // bits.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

void store_le(std::vector<char>& bytes, std::uint32_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

std::optional<std::vector<acl_entry>> parse_acl(const std::vector<char>& acl)
{
    // The order matters: the first test keeps the subtraction from wrapping and the version read
    // in bounds. A bare 4-byte header passes and gives an empty list, not nullopt.
    if (acl.size() < header_bytes || (acl.size() - header_bytes) % entry_bytes != 0 ||
        load_le(acl, 0, 4) != version) {
        return std::nullopt;
    }
    std::vector<acl_entry> entries;
    for (std::size_t at = header_bytes; at < acl.size(); at += entry_bytes) {
        entries.push_back({.tag = static_cast<acl_tag>(load_le(acl, at, 2)),
                           .permissions = static_cast<std::uint16_t>(load_le(acl, at + 2, 2)),
                           .id = load_le(acl, at + 4, 4)});
    }
    return entries;
}

unsigned permission_bits_of(const std::vector<acl_entry>& entries) noexcept
{
    bool has_mask = false;
    for (const acl_entry& entry : entries) {
        has_mask = has_mask || entry.tag == acl_tag::mask;
    }
    // With a mask present, the owning group's entry adds nothing: owner 6, group 7, mask 4 and
    // other 0 give 0640.
    const acl_tag group_class = has_mask ? acl_tag::mask : acl_tag::group_obj;
    unsigned bits = 0;
    for (const acl_entry& entry : entries) {
        const unsigned permissions = entry.permissions & 7u;
        if (entry.tag == acl_tag::user_obj) {
            bits |= permissions << 6;
        } else if (entry.tag == group_class) {
            bits |= permissions << 3;
        } else if (entry.tag == acl_tag::other) {
            bits |= permissions;
        }
    }
    return bits;
}

std::vector<char> encode_acl(const std::vector<acl_entry>& entries)
{
    std::vector<char> acl;
    acl.reserve(header_bytes + entries.size() * entry_bytes);
    store_le(acl, version, 4);
    for (const acl_entry& entry : entries) {
        store_le(acl, static_cast<std::uint16_t>(entry.tag), 2);
        store_le(acl, entry.permissions, 2);
        store_le(acl, entry.id, 4);
    }
    return acl;
}

} // namespace qoify
