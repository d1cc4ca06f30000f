// The standard streams on POSIX systems.
#include "shared/console.hpp"

#include <cerrno>

#include <fcntl.h>

namespace qoify {

bool prepare_standard_streams() noexcept
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // open() takes the lowest free descriptor: this one.
            if (::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) != descriptor) {
                return false;
            }
        }
    }
    return true;
}

std::string_view many_files_command() noexcept
{
    return "for f in *.bmp; do qoify \"$f\"; done";
}

std::string usage_program_name(const std::string& started_as)
{
    return started_as;
}

std::string_view manual_reference() noexcept
{
    return "`man qoify`";
}

} // namespace qoify
