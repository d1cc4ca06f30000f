// A file that replaces another only once it is complete. While it is
// written it has no name anyone else can open; a failed or interrupted run
// leaves whatever had the name exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace qoify {

// What one write achieved: the bytes that reached the file, and the error
// number of the failure that stopped it (0 if every byte was written).
struct write_outcome {
    std::size_t written = 0;
    int error = 0;
};

// What already has the name decides how it is written:
// - nothing, a regular file or a symbolic link: a new file replaces it at
//   commit (a link is replaced, never followed). A replaced file's
//   permission bits, owner and group carry over where the process may set
//   them.
// - a FIFO or a character device: written into directly (it stays what it is).
// - a folder, a block device, a socket: refused, untouched.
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
    // destination's kind, that it may be written and replaced, that its
    // folder takes new files) and creates the new file. Raises a file
    // failure whose message names the destination.
    explicit replacing_file(std::string destination);
    // Without commit() the data vanishes and the destination is untouched.
    ~replacing_file();
    replacing_file(const replacing_file&) = delete;
    replacing_file& operator=(const replacing_file&) = delete;

    [[nodiscard]] const std::string& destination() const noexcept;

    // Writes all of `data` unbuffered, stopping at the first failure.
    [[nodiscard]] write_outcome write(std::span<const std::uint8_t> data) noexcept;

    // Gives the complete file the destination's name. Raises a file
    // failure naming the destination.
    void commit();

    struct state; // per platform

private:
    std::unique_ptr<state> state_;
};

// For tests of the fallback: later replacing_files use a named temporary
// even where the system offers anonymous files.
void use_named_temporaries_only() noexcept;

} // namespace qoify
