// What root may do in the tests (POSIX): run qoify as the unprivileged user
// "nobody", to whom root's exemptions from file permissions do not apply,
// and mount file systems of its own.
#pragma once

#include <string>
#include <vector>

namespace qoify::testing {

// Why the tests cannot run qoify as "nobody" (they need root, to set that
// up, and setpriv), or empty if they can.
[[nodiscard]] std::string unprivileged_user_unavailable();

// Why the tests cannot mount file systems in a private mount namespace
// (they need root, unshare, and the right to make the namespace, which a
// container or chroot without CAP_SYS_ADMIN withholds), or empty if they can.
[[nodiscard]] std::string private_mounts_unavailable();

// The wrapper that runs a command as "nobody", and that user's (and its
// group's, "nogroup") id on Debian-like systems.
[[nodiscard]] std::vector<std::string> as_unprivileged_user();
inline constexpr unsigned unprivileged_id = 65534;

} // namespace qoify::testing
