// Lines on standard output. A line that cannot be written is a failure, so
// that a full disk or a closed pipe never passes for a complete run.
#pragma once

#include <string_view>

namespace qoify {

void print_line(std::string_view line);

// Prints a warning line on standard error ("qoify: warning: ...").
void print_warning(std::string_view warning);

} // namespace qoify
