#include "shared/console.hpp"

#include "shared/failure.hpp"

#include <cerrno>
#include <cstdio>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace qoify {

namespace {

int first_flush_error = 0;
bool line_failure_reported = false;

} // namespace

// Each line is flushed as it is printed, so that a log or a pipe shows
// progress as it happens, and so that a console that cannot be written
// fails the run before the output is replaced.
void print_line(std::string_view line)
{
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) != 0) {
        // Reported as this failure; the final flush does not report it again.
        line_failure_reported = true;
        raise_enforcement_failure(errno != 0 ? errno : EIO);
    }
}

namespace {

void flush_before_error_output() noexcept
{
    errno = 0;
    if (std::fflush(stdout) != 0 && first_flush_error == 0) {
        first_flush_error = errno != 0 ? errno : EIO;
    }
}

} // namespace

// Standard error is the last resort for messages; a failure there has
// nowhere left to be reported. A failed flush of standard output before it
// is reported by flush_standard_output() at the end.
void print_warning(std::string_view warning)
{
    flush_before_error_output();
    std::fprintf(stderr, "qoify: warning: %.*s\n", static_cast<int>(warning.size()), warning.data());
}

void print_failure_report(std::string_view kind, std::string_view message)
{
    flush_before_error_output();
    std::fprintf(stderr, "\nqoify: %.*s error: %.*s\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(message.size()), message.data());
}

int flush_standard_output() noexcept
{
    flush_before_error_output();
    return line_failure_reported ? 0 : first_flush_error;
}

bool open_standard_descriptors() noexcept
{
#if !defined(_WIN32)
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            if (::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) != descriptor) {
                return false;
            }
        }
    }
#endif
    return true;
}

} // namespace qoify
