/*
 * Passes the header and the stream bytes to the replacing file and turns an error code returned by
 * a write into a raised failure. The caller commits separately, after the last write has
 * succeeded.
 */
#include "conversion/qoi_file_writer.hpp"

#include "shared/failure.hpp"

#include <string>
#include <utility>

namespace qoify {

qoi_file_writer::qoi_file_writer(output_folder folder, const source_file* source)
    : file_(std::move(folder), source)
{
}

void qoi_file_writer::write_header(const qoi_header& header)
{
    const write_outcome outcome = file_.write(header.bytes);
    if (outcome.error != 0) {
        raise_file_failure("Wrote 0 instead of 1 objects of type qoi_header to file `" + output_name() + "'",
                           outcome.error);
    }
}

// Counts only bytes that reached the file.
void qoi_file_writer::write_stream(std::span<const std::uint8_t> stream_bytes)
{
    const write_outcome outcome = file_.write(stream_bytes);
    stream_requested_ += stream_bytes.size();
    stream_written_ += outcome.written;
    // Both totals already include the failing call: a full block of 1048576 bytes, then 1000 bytes
    // of a second one, is reported as 1049576 instead of 2097152.
    if (outcome.error != 0) {
        raise_file_failure("Wrote " + std::to_string(stream_written_) + " instead of " +
                               std::to_string(stream_requested_) + " objects of type ubyte to file `" +
                               output_name() + "'",
                           outcome.error);
    }
}

commit_outcome qoi_file_writer::commit()
{
    return file_.commit();
}

} // namespace qoify
