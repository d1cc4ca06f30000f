// Running qoify as another user (POSIX, as root): the unprivileged user
// "nobody", to whom root's exemptions from file permissions do not apply.
#pragma once

#include <string>
#include <vector>

namespace qoify::testing {

// Why the tests cannot run qoify as "nobody" (they need root, to set that
// up, and setpriv), or empty if they can.
[[nodiscard]] std::string unprivileged_user_unavailable();

// The wrapper that runs a command as "nobody", and that user's (and its
// group's, "nogroup") id on Debian-like systems.
[[nodiscard]] std::vector<std::string> as_unprivileged_user();
inline constexpr unsigned unprivileged_id = 65534;

} // namespace qoify::testing
