// Test files on Windows, which has no anonymous files.
#include "support/files.hpp"

namespace qoify::testing {

std::string anonymous_files_unavailable(const std::filesystem::path&)
{
    return "Windows offers no anonymous files";
}

} // namespace qoify::testing
