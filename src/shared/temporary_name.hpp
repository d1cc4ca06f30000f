// Names for temporary files beside an output: hidden, recognisably qoify's,
// and unlikely to be taken (creation still refuses a taken one).
#pragma once

#include <string>

namespace qoify {

// ".qoify-" followed by 8 random hexadecimal digits and ".tmp".
[[nodiscard]] std::string random_temporary_name();

} // namespace qoify
