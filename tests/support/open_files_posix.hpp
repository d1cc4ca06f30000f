// Watching the files a running child has open (Linux: /proc/<pid>/fd), to
// act while it writes its output.
#pragma once

#include <filesystem>
#include <string>

namespace qoify::testing {

// Whether open files of other processes can be seen.
[[nodiscard]] bool open_files_visible();

// Waits until the child `process` has a file open in `folder` other than
// `input` (the output it writes), for at most 20 seconds.
[[nodiscard]] bool wait_until_writing(int process, const std::filesystem::path& folder,
                                      const std::string& input);

} // namespace qoify::testing
