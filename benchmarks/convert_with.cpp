// The program's conversion of one BMP into `<input>.qoi`, on a chosen
// encoder implementation: the same steps as qoify's (bitmap_conversion),
// without the driver's messages. For timing each implementation in whole
// conversions beside the I/O floor (compare_io_floor.sh):
//   convert_with <implementation> <input.bmp>
#include "conversion/conversion.hpp"
#include "qoi/qoi_encoder.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: convert_with <implementation> <input.bmp>\n");
        return 2;
    }
    for (const auto implementation : qoify::supported_encoder_implementations()) {
        if (implementation.name() != argv[1]) {
            continue;
        }
        try {
            qoify::bitmap_conversion conversion(argv[2]);
            (void)conversion.open_input();
            (void)conversion.prepare_output();
            (void)conversion.write_output(implementation);
            return 0;
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "convert_with: %s\n", failure.what());
            return 1;
        }
    }
    std::fprintf(stderr, "convert_with: implementation %s does not run here\n", argv[1]);
    return 1;
}
