#include "qoi/qoi_file.hpp"

#include "shared/failure.hpp"
#include "shared/interrupt_cleanup.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// How the output is written depends on what already has its name.
enum class output_target {
    new_file,      // nothing: a temporary is renamed into place
    existing_file, // replaced the same way, if the user may write it
    symbolic_link, // the link is replaced, never followed
    stream,        // a FIFO or a device, written into directly
};

output_target find_output_target(const std::string& output_name)
{
    using std::filesystem::file_type;
    std::error_code error;
    switch (entry_type(output_name, error)) {
    case file_type::not_found: return output_target::new_file;
    case file_type::symlink: return output_target::symbolic_link;
    case file_type::fifo:
    case file_type::character: return output_target::stream;
    case file_type::none:
        // The name itself cannot be looked up (too long, say): nothing can
        // be written under it, so say so before any pixel is read.
        raise_file_failure(cannot_open_message(output_name), error);
    default: return output_target::existing_file;
    }
}

// Writing replaces the output by renaming, which would also replace a file
// that the user may not write. Opening the existing output for appending
// (which changes nothing) fails exactly where opening it for writing would.
void refuse_protected_output(const std::string& output_name)
{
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

file_handle open_stream_output(const std::string& output_name)
{
    errno = 0;
    file_handle file = open_file(output_name, "wb");
    if (!file) {
        raise_file_failure(cannot_open_message(output_name), errno);
    }
    return file;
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
// final rename stays within one file system, and names it for removal if
// the process is interrupted.
file_handle create_temporary(const std::string& output_name, std::string& temporary_name)
{
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        temporary_name = sibling_path(output_name, ".qoify-" + random_suffix() + ".tmp");
        const interrupts_deferred deferred;
        errno = 0;
        file_handle file = create_new_file(temporary_name);
        if (file) {
            remove_on_interrupt(temporary_name);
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
    const output_target target = find_output_target(output_name_);
    if (target == output_target::stream) {
        file_ = open_stream_output(output_name_);
        return;
    }
    std::optional<file_access> replaced_access;
    if (target == output_target::existing_file) {
        refuse_protected_output(output_name_);
        replaced_access = read_file_access(output_name_);
    }
    file_ = create_temporary(output_name_, temporary_name_);
    // The replacement keeps the replaced file's permissions: a private
    // output stays private.
    if (replaced_access) {
        give_file_access(file_.get(), *replaced_access);
    }
}

qoi_file_writer::~qoi_file_writer()
{
    if (!committed_) {
        file_.reset();
        if (!temporary_name_.empty()) {
            remove_file_quietly(temporary_name_);
            keep_on_interrupt();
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
    if (!temporary_name_.empty()) {
        if (const std::error_code error = rename_file(temporary_name_, output_name_)) {
            raise_file_failure("Could not replace file `" + output_name_ + "' with `" + temporary_name_ + "'", error);
        }
        // Only now: an interruption before the rename still removes it.
        keep_on_interrupt();
    }
    committed_ = true;
}

} // namespace qoify
