/*
 * Carries one bitmap through to a QOI file, with a free function that streams pixels into a sink
 * and a class that holds the state of one run. The class passes that state on in optional members,
 * so its calls must come in order: open_input() fills the input and the headers, prepare_output()
 * derives the geometry and builds the writer, and write_output() dereferences input, geometry and
 * writer before it commits.
 */
#include "conversion/conversion.hpp"

#include "shared/byte_buffer.hpp"
#include "shared/failure.hpp"

#include <algorithm>
#include <utility>

namespace qoify {

bitmap_geometry plan_conversion(const bitmap_headers& headers)
{
    const bitmap_geometry geometry = plan_bitmap(headers);
    // The stream can outgrow the bitmap: a 3-byte pixel may take a 4-byte RGB chunk, so passing
    // plan_bitmap() does not settle this size.
    check_byte_buffer_size(qoi_file_bytes_max(geometry.pixel_count, geometry.channels));
    return geometry;
}

void convert_bitmap(bitmap_input& input, const bitmap_geometry& geometry, qoi_sink& sink,
                    encoder_implementation implementation)
{
    sink.write_header(make_qoi_header({geometry.width, geometry.height, geometry.channels, 0}));
    bitmap_pixel_reader reader(input, geometry);
    qoi_encoder encoder(geometry.channels, implementation);
    const std::uint64_t piece_pixels_max = reader.piece_bytes_max() / geometry.channels;
    // A write block, plus room for the piece that fills it and for the end;
    // or, if less, room for the whole image's chunks (no piece can write
    // more than its pixels' bound beyond the chunks of the pixels before it).
    const std::uint64_t stream_bytes_max =
        std::min(write_block_bytes + qoi_encoder::encode_bound(piece_pixels_max, geometry.channels),
                 qoi_encoder::encode_bound(geometry.pixel_count, geometry.channels));
    byte_buffer encoded(stream_bytes_max + qoi_encoder::finish_bound);
    std::size_t filled = 0;
    for (auto piece = reader.next_pixels(); !piece.empty(); piece = reader.next_pixels()) {
        // filled is below write_block_bytes whenever a piece is encoded, so even at 1048575 bytes
        // one more worst-case piece fits behind it.
        filled += encoder.encode(piece, encoded.bytes().subspan(filled));
        if (filled >= write_block_bytes) {
            sink.write_stream(encoded.bytes().first(filled));
            filled = 0;
        }
    }
    // Closing before the final write means that a failed close raises while the stream still lacks
    // its end, and write_output() does not reach commit().
    input.close();
    filled += encoder.finish(encoded.bytes().subspan(filled));
    sink.write_stream(encoded.bytes().first(filled));
}

bitmap_conversion::bitmap_conversion(const std::string& input_path)
    : input_path_(input_path),
      folder_(std::in_place, qoi_output_name(input_path))
{
}

input_description bitmap_conversion::open_input()
{
    input_.emplace(folder_->open_input(input_path_), input_path_);
    headers_ = read_bitmap_headers(*input_);
    return {.dimensions = read_dimensions(headers_),
            .verdict = check_bitmap_format(headers_.info),
            .empty = input_->length() == 0,
            .bitmap_signature = has_bitmap_signature(headers_.file),
            .other_format = image_format_by_signature(headers_.file)};
}

output_plan bitmap_conversion::prepare_output()
{
    // Planning allocates nothing: its only allocation failure is the size check's.
    try {
        geometry_.emplace(plan_conversion(headers_));
    } catch (const failure& caught) {
        // Recorded before the rethrow, so that too_large() can still be asked once the exception
        // has been caught.
        too_large_ = caught.kind() == failure_kind::memory;
        throw;
    }
    const source_file source{input_->path(), identify_file(input_->file())};
    writer_.emplace(std::move(*folder_), &source);
    // A moved-from optional still holds a value; the reset makes it empty.
    folder_.reset();
    return {.width = geometry_->width,
            .height = geometry_->height,
            .pixel_count = geometry_->pixel_count,
            .missing_pixel_bytes = missing_pixel_bytes(*geometry_, input_->length()),
            .refusals = readers_refusing(geometry_->width, geometry_->height)};
}

commit_outcome bitmap_conversion::write_output(encoder_implementation implementation)
{
    convert_bitmap(*input_, *geometry_, *writer_, implementation);
    return writer_->commit();
}

} // namespace qoify
