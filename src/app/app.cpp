#include "app/app.hpp"

#include "conversion/conversion.hpp"
#include "shared/console.hpp"
#include "shared/failure.hpp"
#include "shared/file_io.hpp"
#include "shared/interrupt_cleanup.hpp"

#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

namespace qoify {

namespace {

constexpr const char* title_line = "qoify v0.1 (07/07/2024) - by the qoify developers";
constexpr const char* default_program_name = "qoify";

using stopwatch_clock = std::chrono::steady_clock;

void print_usage(const std::vector<std::string>& arguments)
{
    // Some systems start a program given no arguments with an empty name.
    const std::string program =
        arguments.empty() || arguments[0].empty() ? default_program_name : usage_program_name(arguments[0]);
    print_line("Converts an uncompressed bitmap to a QOI format image.");
    print_line("Usage: " + program + " myfile.bmp");
}

// An input that exists but cannot be opened (or looked up) is reported on
// the console with the line users know, and its reason on standard error.
void report_unopenable_input(const std::string& reason)
{
    print_line("Exception caught opening input file!");
    print_failure_report(failure_kind_name(failure_kind::file), reason);
}

// The input's description, or nothing (having said why) if it could not be
// opened.
std::optional<input_description> try_open_input(bitmap_conversion& conversion)
{
    try {
        return conversion.open_input();
    } catch (const failure& caught) {
        report_unopenable_input(caught.what());
        if (!caught.hint().empty()) {
            print_hint(caught.hint());
        }
        return std::nullopt;
    }
}

std::string dimension_line(const std::string& path, const bitmap_dimensions& dimensions)
{
    return path + " : " + std::to_string(dimensions.width) + " x " + std::to_string(dimensions.height) +
           " x " + std::to_string(dimensions.channels);
}

void warn_if_truncated(const std::string& path, const output_plan& plan)
{
    const std::uint64_t missing = plan.missing_pixel_bytes;
    if (missing == 1) {
        print_warning(path + ": the file ends early; 1 byte of pixel data is missing and was read as 0");
    } else if (missing > 1) {
        print_warning(path + ": the file ends early; " + std::to_string(missing) +
                      " bytes of pixel data are missing and were read as 0");
    }
}

std::string refusing_readers_text(const qoi_reader_refusals& refusals)
{
    if (refusals.reference_decoder && refusals.ffmpeg) {
        return "the QOI format's reference decoder and ffmpeg refuse";
    }
    return refusals.ffmpeg ? "ffmpeg refuses" : "the QOI format's reference decoder refuses";
}

// The file is valid QOI whatever its size, but some readers refuse large
// images for safety: the user should know before sharing it.
void warn_if_readers_refuse(const std::string& path, const output_plan& plan)
{
    const qoi_reader_refusals& refusals = plan.refusals;
    if (refusals.empty) {
        print_warning(path + ": the image has no pixels (" + std::to_string(plan.width) + " x " +
                      std::to_string(plan.height) + "); " + refusing_readers_text(refusals) +
                      " empty images");
    } else if (refusals.any()) {
        print_warning(path + ": the image has " + std::to_string(plan.pixel_count) + " pixels (" +
                      std::to_string(plan.width) + " x " + std::to_string(plan.height) + "); " +
                      refusing_readers_text(refusals) + " images this large");
    }
}

// 536870906 as 536,870,906.
std::string with_thousands_separators(std::uint64_t number)
{
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

// The allocation failure of an image too large is the program's own limit,
// not the machine's memory: say which.
void hint_size_limit(const bitmap_dimensions& dimensions)
{
    const std::uint64_t pixels = std::uint64_t{dimensions.width} * dimensions.height;
    print_hint("the image is " + std::to_string(dimensions.width) + " x " +
               std::to_string(dimensions.height) + " (" + with_thousands_separators(pixels) +
               " pixels); qoify converts images of up to " +
               with_thousands_separators(conversion_pixels_max) +
               " pixels, whose buffers stay below 2 GiB, whatever memory is free");
}

// Says why an image cannot be converted, if it cannot: one line a reason.
void print_format_refusals(const bitmap_format_verdict& verdict)
{
    if (verdict.compressed) {
        print_line("Images should be uncompressed (raw).");
    }
    if (verdict.not_24_bit) {
        print_line("Images should be 24bit colour.");
    }
}

// The output's plan, or nothing (having said why) for an image too large.
std::optional<output_plan> try_prepare_output(bitmap_conversion& conversion,
                                              const bitmap_dimensions& dimensions)
{
    try {
        return conversion.prepare_output();
    } catch (const failure& caught) {
        if (!conversion.too_large()) {
            throw;
        }
        print_failure_report(failure_kind_name(caught.kind()), caught.what());
        hint_size_limit(dimensions);
        return std::nullopt;
    }
}

void convert(bitmap_conversion& conversion, const output_plan& plan)
{
    warn_if_truncated(conversion.input_path(), plan);
    warn_if_readers_refuse(conversion.input_path(), plan);
    // Printed, and flushed, before anything is replaced: a console that
    // cannot be written fails the conversion with the earlier output in place.
    print_line("Saving as " + conversion.output_name());
    if (!conversion.write_output().folder_reachable) {
        print_warning(
            conversion.output_name() +
            ": its folder was moved, removed or unmounted during the conversion; the file was saved "
            "in that folder, wherever it is now");
    }
}

// Only the first argument is converted: say what became of the others.
void hint_ignored_arguments(std::size_t ignored)
{
    print_hint(
        std::to_string(ignored) + (ignored == 1 ? " further argument was" : " further arguments were") +
        " ignored: qoify converts one file at a time; to convert many: " + std::string(many_files_command()));
}

// How a name that starts with '-' is given to qoify, which takes it for an
// option no more than for a file.
std::string reachable_name(const std::string& name)
{
    return name.starts_with('-') ? "./" + name : name;
}

// `qoify --help`, `qoify -` and `qoify -- photo.bmp` look for files of
// those names: qoify has no options and reads no standard input. Says where
// the usage is, or what to run instead; false for other names.
bool hint_if_option_like(const std::vector<std::string>& arguments)
{
    const std::string& path = arguments[1];
    if (path == "--") {
        const std::string name = arguments.size() > 2 ? reachable_name(arguments[2]) : "myfile.bmp";
        print_hint("qoify takes no options, so no `--` goes before the name: run `qoify " + name + "`");
    } else if (path == "-") {
        print_hint("qoify does not read standard input: save the bitmap to a file and give its name (a file "
                   "named - is reached as ./-)");
    } else if (path.starts_with('-')) {
        print_hint("qoify takes no options: run it without arguments for its usage, and see " +
                   std::string(manual_reference()) + "; a file whose name starts with '-' is reached as " +
                   reachable_name(path));
    } else {
        return false;
    }
    return true;
}

// A name typed without its extension is the usual slip for a missing
// file: says so where the bitmap is there with it; false if it is not.
bool hint_if_extension_left_out(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(native_path(path + ".bmp"), error)) {
        return false;
    }
    print_hint("there is " + path + ".bmp: run qoify " + reachable_name(path) + ".bmp");
    return true;
}

// Why nothing was found, where no hint above says more.
void explain_missing(const std::string& path, const std::error_code& error)
{
    if (path.empty()) {
        print_hint("the name is empty: give the bitmap's name, as in `qoify photo.bmp`");
    } else {
        print_hint("nothing is named " + path + " (" + error.message() +
                   "); a name without a folder is looked up in the current folder");
    }
}

// A folder is the usual name that is not a file: say how to convert the
// bitmaps it holds.
void hint_if_folder(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(native_path(path), error)) {
        print_hint(
            path +
            " is a folder; qoify converts one file at a time; for the bitmaps in it, go into it and run " +
            std::string(many_files_command()));
    }
}

// A refused file that does not start with "BM" was never a bitmap: say so,
// and what it is where its first bytes tell.
void hint_if_not_a_bitmap(const std::string& path, const input_description& input)
{
    if (input.empty) {
        print_hint(path + " is empty, not a BMP file");
    } else if (!input.bitmap_signature) {
        print_hint(path + " is not a BMP file" +
                   (input.other_format.empty() ? std::string(" (it does not start with \"BM\")")
                                               : ": it is a " + std::string(input.other_format) + " image"));
    }
}

// The commands take the first frame, so that an animation gives one bitmap.
void hint_making_a_bitmap()
{
    print_hint("qoify reads uncompressed 24-bit BMP files; ImageMagick makes one with "
               "`convert 'in.png[0]' -alpha off -type TrueColor BMP3:out.bmp`, ffmpeg with `ffmpeg -i in.png "
               "-frames:v 1 -pix_fmt bgr24 out.bmp`");
}

void print_elapsed_time(stopwatch_clock::time_point start)
{
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(stopwatch_clock::now() - start);
    print_line("Elapsed time: " + std::to_string(elapsed.count()) + "ms");
}

// The command itself: title, usage or conversion. Returns the exit status;
// failures other than the ones it reports itself propagate as
// qoify::failure. `saved_as` names the output once it is in place.
int run_command(const std::vector<std::string>& arguments, std::string& saved_as)
{
    print_line(title_line);
    print_line(std::string(56, '-'));
    if (arguments.size() < 2) {
        print_usage(arguments);
        return exit_success;
    }
    const std::string& path = arguments[1];
    // After `--` the next argument is the one meant, as its own hint says.
    if (arguments.size() > 2 && path != "--") {
        hint_ignored_arguments(arguments.size() - 2);
    }
    const path_lookup lookup = look_up_path(path);
    if (lookup.found == path_lookup::outcome::missing) {
        print_line("Could not find the file [" + path + "]...");
        const bool option_like = hint_if_option_like(arguments);
        if (!hint_if_extension_left_out(path) && !option_like) {
            explain_missing(path, lookup.error);
        }
        return exit_failure;
    }
    if (lookup.found == path_lookup::outcome::unreachable) {
        report_unopenable_input("Cannot open file `" + path + "' in mode `rb' (" + lookup.error.message() +
                                ")");
        return exit_failure;
    }
    const auto start = stopwatch_clock::now();
    bitmap_conversion conversion(path);
    const std::optional<input_description> input = try_open_input(conversion);
    if (!input) {
        hint_if_folder(path);
        return exit_failure;
    }
    print_line(dimension_line(path, input->dimensions));
    print_format_refusals(input->verdict);
    if (!input->verdict.supported()) {
        hint_if_not_a_bitmap(path, *input);
        hint_making_a_bitmap();
        return exit_failure;
    }
    const std::optional<output_plan> plan = try_prepare_output(conversion, input->dimensions);
    if (!plan) {
        return exit_failure;
    }
    convert(conversion, *plan);
    saved_as = conversion.output_name();
    print_elapsed_time(start);
    return exit_success;
}

// A console that cannot be written fails the conversion with a message that names
// no file: say it was standard output, and what became of the image.
void hint_if_console_failed(const std::string& saved_as)
{
    if (standard_output_failed()) {
        print_hint(
            "standard output could not be written (the failure above is the console's, not the "
            "image's); " +
            (saved_as.empty() ? std::string("nothing was converted") : "the image was saved as " + saved_as));
    }
}

} // namespace

int run_program(const std::vector<std::string>& arguments)
{
    int status = exit_failure;
    std::string saved_as;
    install_interrupt_cleanup();
    try {
        status = run_command(arguments, saved_as);
    } catch (const failure& caught) {
        print_failure_report(failure_kind_name(caught.kind()), caught.what());
        if (!caught.hint().empty()) {
            print_hint(caught.hint());
        }
        hint_if_console_failed(saved_as);
    } catch (const std::bad_alloc&) {
        print_failure_report(failure_kind_name(failure_kind::memory), "Memory allocation failed");
    } catch (const std::exception& caught) {
        print_failure_report("internal", caught.what());
    }
    return status;
}

} // namespace qoify
