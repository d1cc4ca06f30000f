#include "qoi/qoi_file.hpp"

#include "shared/failure.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

namespace qoify {

namespace {

void store_u32_be(std::uint8_t* destination, std::uint32_t value) noexcept
{
    destination[0] = static_cast<std::uint8_t>(value >> 24);
    destination[1] = static_cast<std::uint8_t>(value >> 16);
    destination[2] = static_cast<std::uint8_t>(value >> 8);
    destination[3] = static_cast<std::uint8_t>(value);
}

std::string cannot_open_message(const std::string& name)
{
    return "Cannot open file `" + name + "' in mode `wb'";
}

// Writing replaces the output by renaming, which would also replace a file
// that the user may not write. Opening an existing output for appending
// (which changes nothing) fails exactly where opening it for writing would.
void refuse_protected_output(const std::string& output_name)
{
    if (!path_exists(output_name)) {
        return;
    }
    // Windows refuses to open a read-only file for writing; the attribute is
    // checked itself so that the refusal does not depend on privileges.
    if (has_read_only_attribute(output_name)) {
        raise_file_failure(cannot_open_message(output_name), EACCES);
    }
    errno = 0;
    file_handle existing = open_file(output_name, "ab");
    if (!existing) {
        raise_file_failure(cannot_open_message(output_name), errno);
    }
}

std::string random_suffix()
{
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        return std::mt19937_64(device() ^ static_cast<std::uint64_t>(ticks));
    }();
    constexpr char digits[] = "0123456789abcdef";
    std::string suffix(8, '0');
    for (char& digit : suffix) {
        digit = digits[generator() % 16];
    }
    return suffix;
}

// Creates a new, uniquely named file in the output's directory, so that the
// final rename stays within one file system.
file_handle create_temporary(const std::string& output_name, std::string& temporary_name)
{
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        temporary_name = sibling_path(output_name, ".qoify-" + random_suffix() + ".tmp");
        errno = 0;
        file_handle file = create_new_file(temporary_name);
        if (file) {
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error_number = errno;
    temporary_name.clear();
    raise_file_failure(cannot_open_message(output_name), error_number);
}

} // namespace

qoi_header make_qoi_header(const qoi_image_info& info) noexcept
{
    qoi_header header;
    header.bytes[0] = 'q';
    header.bytes[1] = 'o';
    header.bytes[2] = 'i';
    header.bytes[3] = 'f';
    store_u32_be(&header.bytes[4], info.width);
    store_u32_be(&header.bytes[8], info.height);
    header.bytes[12] = info.channels;
    header.bytes[13] = info.colorspace;
    return header;
}

std::string qoi_output_name(const std::string& input_path)
{
    return input_path + ".qoi";
}

qoi_file_writer::qoi_file_writer(std::string output_name) : output_name_(std::move(output_name))
{
    refuse_protected_output(output_name_);
    file_ = create_temporary(output_name_, temporary_name_);
}

qoi_file_writer::~qoi_file_writer()
{
    if (!committed_) {
        file_.reset();
        if (!temporary_name_.empty()) {
            remove_file_quietly(temporary_name_);
        }
    }
}

void qoi_file_writer::write_header(const qoi_header& header)
{
    errno = 0;
    const std::size_t written = std::fwrite(header.bytes.data(), sizeof header, 1, file_.get());
    if (written != 1) {
        raise_file_failure("Wrote " + std::to_string(written) + " instead of 1 objects of type qoi_header to file `" +
                               output_name_ + "'",
                           errno);
    }
}

void qoi_file_writer::write_stream(std::span<const std::uint8_t> stream_bytes)
{
    errno = 0;
    const std::size_t written = std::fwrite(stream_bytes.data(), 1, stream_bytes.size(), file_.get());
    stream_requested_ += stream_bytes.size();
    stream_written_ += written;
    if (written != stream_bytes.size()) {
        raise_file_failure("Wrote " + std::to_string(stream_written_) + " instead of " +
                               std::to_string(stream_requested_) + " objects of type ubyte to file `" +
                               output_name_ + "'",
                           errno);
    }
}

void qoi_file_writer::commit()
{
    close_file(file_, output_name_);
    if (const std::error_code error = rename_file(temporary_name_, output_name_)) {
        raise_file_failure("Could not replace file `" + output_name_ + "' with `" + temporary_name_ + "'", error);
    }
    committed_ = true;
}

} // namespace qoify
