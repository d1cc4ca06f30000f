// Names for temporary files beside an output: hidden, recognisably qoify's,
// and unlikely to be taken (creation still refuses a taken one).
#pragma once

#include <string>

namespace qoify {

// How many fresh names to try before a creation that keeps finding its
// name taken gives up: 100 collisions in a row mean something is planting
// names, not chance.
inline constexpr int temporary_name_attempts = 100;

// ".qoify-" followed by 8 random hexadecimal digits and ".tmp".
[[nodiscard]] std::string random_temporary_name();

} // namespace qoify
