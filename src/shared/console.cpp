#include "shared/console.hpp"

#include "shared/failure.hpp"

#include <cerrno>
#include <cstdio>

namespace qoify {

void print_line(std::string_view line)
{
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF) {
        raise_enforcement_failure(errno);
    }
}

void print_warning(std::string_view warning)
{
    // Standard error is the last resort for messages; a failure there has
    // nowhere left to be reported.
    std::fprintf(stderr, "qoify: warning: %.*s\n", static_cast<int>(warning.size()), warning.data());
}

} // namespace qoify
