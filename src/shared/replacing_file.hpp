// A file that replaces another only once it is complete. While it is
// written it has no name anyone else can open; a failed or interrupted run
// leaves whatever had the name exactly as it was.
#pragma once

#include "shared/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qoify {

// What one write achieved: the bytes that reached the file, and the error
// number of the failure that stopped it (0 if every byte was written).
struct write_outcome {
    std::size_t written = 0;
    int error = 0;
};

// The folder the destination goes in, opened as soon as the output's name
// is known (before the input is read), so that a path changed meanwhile
// cannot send the output elsewhere. A folder that cannot be opened is
// reported when the replacing file is made, in the order of the conversion's
// messages.
class output_folder {
public:
    explicit output_folder(std::string destination);
    ~output_folder();
    output_folder(output_folder&&) noexcept;
    output_folder& operator=(output_folder&&) noexcept;

    // Opens the input beside the destination (as open_regular_file_for_reading
    // does), looked up in this folder by its own name where the system can,
    // so that the input and the output are in the one folder opened first.
    [[nodiscard]] file_handle open_input(const std::string& input_path) const;

    struct state; // per platform

private:
    friend class replacing_file; // takes the opened folder over
    std::unique_ptr<state> state_;
};

// The file a conversion reads, which its output must never replace.
struct source_file {
    std::string name;
    std::optional<file_identity> identity;
};

// What became of a committed file.
struct commit_outcome {
    // False where the folder is no longer at the path it was opened by
    // (moved, removed or unmounted during the conversion): the file is in it,
    // wherever it is now.
    bool folder_reachable = true;
};

// A new file that replaces the destination once complete.
// What already has the name decides how it is written:
// - nothing, a regular file or a symbolic link: a new file replaces it at
//   commit (a link is replaced, never followed). The new file gets what
//   creating it with open() would give in that folder, unless it replaces
//   the user's own file with no other name, whose permission bits, owner,
//   group and ACL carry over where the process may set them.
// - the user's own FIFO or character device: written into directly (it
//   stays what it is); another user's is refused.
// - a folder, a block device, a socket, the source itself: refused, untouched.
// The new file has no usable name until commit:
// - Linux: an anonymous file (O_TMPFILE), so even a killed process leaves
//   nothing behind;
// - Windows: a hidden temporary beside the destination that nobody else
//   may open, marked for deletion until commit, which the system then
//   carries out however the process ends;
// - other POSIX systems (and Linux folders without anonymous files): a
//   hidden temporary that only its owner may open, removed by the
//   interruption cleanup when a signal ends the process.
class replacing_file {
public:
    // Checks everything that can be checked before any data exists (the
    // destination's kind, that it is not `source` itself through any link,
    // that it may be written and replaced, that its folder takes new files)
    // and creates the new file. Raises a file failure whose message names
    // the destination.
    explicit replacing_file(output_folder folder, const source_file* source = nullptr);
    // Without commit() the data vanishes and the destination is untouched.
    ~replacing_file();
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;

    [[nodiscard]] const std::string& destination() const noexcept;

    // Writes all of `data` unbuffered, stopping at the first failure.
    [[nodiscard]] write_outcome write(std::span<const std::uint8_t> data) noexcept;

    // Gives the complete file the destination's name. Raises a file
    // failure naming the destination.
    [[nodiscard]] commit_outcome commit();

    struct state; // per platform

private:
    std::unique_ptr<state> state_;
};

// For tests of the fallback: later replacing_files use a named temporary
// even where the system offers anonymous files.
void use_named_temporaries_only() noexcept;

} // namespace qoify
