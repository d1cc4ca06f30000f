// Test files on POSIX systems: whether a folder can hold anonymous files.
#include "support/files.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace qoify::testing {

std::string anonymous_files_unavailable(const std::filesystem::path& folder)
{
#if defined(O_TMPFILE)
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (descriptor < 0) {
        return "the file system of " + folder.string() +
               " offers no anonymous files (O_TMPFILE: " + std::strerror(errno) + ")";
    }
    ::close(descriptor);
    return {};
#else
    (void)folder;
    return "this system offers no anonymous files (O_TMPFILE)";
#endif
}

} // namespace qoify::testing
