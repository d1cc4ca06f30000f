// The QOI file of one conversion on disk: header and stream written into a
// file that replaces the output only once it is complete (replacing_file),
// with messages that name the output file.
#pragma once

#include "qoi/qoi_file.hpp"
#include "shared/replacing_file.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace qoify {

class qoi_file_writer final : public qoi_sink {
public:
    // Refuses an output that cannot be written or replaced, or that is
    // `source` itself, before any pixel is read.
    explicit qoi_file_writer(output_folder folder, const source_file* source = nullptr);
    explicit qoi_file_writer(const std::string& output_name) : qoi_file_writer(output_folder(output_name)) {}

    [[nodiscard]] const std::string& output_name() const noexcept { return file_.destination(); }

    void write_header(const qoi_header& header) override;
    void write_stream(std::span<const std::uint8_t> stream_bytes) override;

    // Gives the complete file the output's name.
    [[nodiscard]] commit_outcome commit();

private:
    replacing_file file_;
    std::uint64_t stream_requested_ = 0;
    std::uint64_t stream_written_ = 0;
};

} // namespace qoify
