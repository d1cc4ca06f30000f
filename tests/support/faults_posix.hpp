// Fault injection for the tests that run qoify (Linux): the wrapper that
// starts it with the fault-injection library preloaded (support/fault_shim_posix.cpp).
#pragma once

#include <string>
#include <vector>

namespace qoify::testing {

// Why faults cannot be injected here, or empty if they can: the library is
// built only for native Linux builds, and a static binary ignores it.
[[nodiscard]] std::string fault_injection_unavailable();

// A wrapper that runs the program with the faults of QOIFY_FAULTS (see
// fault_shim_posix.cpp), after `then` (another wrapper, e.g. a user switch).
[[nodiscard]] std::vector<std::string> with_faults(const std::string& faults,
                                                   std::vector<std::string> then = {});

} // namespace qoify::testing
