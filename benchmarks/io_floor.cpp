// The I/O floor of a conversion: what qoify does to files with the encoding
// taken out. Reads the BMP in pieces of 1 MiB and, as it goes, writes a
// file of the given size (the QOI's) in pieces of at most 1 MiB through the
// program's own replacing_file (an anonymous file named at commit, as qoify
// writes), then commits it. A conversion can be no faster than this plus
// its encoding:
//   io_floor <input.bmp> <output> <output bytes>
// (benchmarks/compare_io_floor.sh times it beside qoify).
#include "shared/replacing_file.hpp"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::size_t piece_bytes = std::size_t{1} << 20;

// Writes `bytes` of `piece` in pieces of at most 1 MiB.
bool write_bytes(qoify::replacing_file& output, std::span<const std::uint8_t> piece, std::uint64_t bytes)
{
    while (bytes > 0) {
        const std::size_t length = bytes < piece.size() ? static_cast<std::size_t>(bytes) : piece.size();
        if (output.write(piece.first(length)).error != 0) {
            return false;
        }
        bytes -= length;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: io_floor <input.bmp> <output> <output bytes>\n");
        return 2;
    }
    try {
        const std::uint64_t input_bytes = std::filesystem::file_size(argv[1]);
        const std::uint64_t output_bytes = std::stoull(argv[3]);
        std::FILE* input = std::fopen(argv[1], "rb");
        if (input == nullptr || input_bytes == 0) {
            std::perror(argv[1]);
            return 1;
        }
        qoify::replacing_file output{qoify::output_folder(argv[2])};
        std::vector<std::uint8_t> piece(piece_bytes);
        std::uint64_t read = 0, written = 0;
        while (const std::size_t got = std::fread(piece.data(), 1, piece.size(), input)) {
            read += got;
            // The output's share of what has been read, as an encoder would make it.
            const std::uint64_t due =
                output_bytes / input_bytes * read + output_bytes % input_bytes * read / input_bytes;
            if (!write_bytes(output, piece, due - written)) {
                std::fprintf(stderr, "io_floor: could not write %s\n", argv[2]);
                return 1;
            }
            written = due;
        }
        const bool read_failed = std::ferror(input) != 0 || read != input_bytes;
        std::fclose(input);
        if (read_failed || !write_bytes(output, piece, output_bytes - written)) {
            std::fprintf(stderr, "io_floor: could not read %s or write %s\n", argv[1], argv[2]);
            return 1;
        }
        (void)output.commit();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "io_floor: %s\n", failure.what());
        return 1;
    }
    return 0;
}
