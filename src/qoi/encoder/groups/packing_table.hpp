// The table that packs four lanes' chunks in order, shared by the group
// implementations that pack with byte shuffles (instruction_sets/avx2.cpp,
// neon.cpp). Built once per implementation with its own instruction set, so
// the definitions have internal linkage (see lanes.hpp).
#pragma once

#include <cstdint>

namespace qoify::encoder {
namespace {

// For four lanes' chunks, each of 0, 1, 2 or 4 bytes by a code of two bits
// (the low bits of the four codes in the index's low nibble, their high
// bits in the high nibble): the byte shuffle that packs them in order, with
// `source(lane, byte)` the place of a lane's byte in what it shuffles (0x80,
// past any source, for a zero byte), and their total length.
struct packing_table {
    alignas(16) std::uint8_t shuffle[256][16];
    std::uint8_t length[256];

    template <class Source>
    constexpr explicit packing_table(Source source) : shuffle{},
                                                      length{}
    {
        constexpr std::uint8_t code_length[4] = {0, 1, 2, 4};
        for (unsigned index = 0; index < 256; ++index) {
            unsigned packed = 0;
            for (unsigned lane = 0; lane < 4; ++lane) {
                const unsigned code = ((index >> lane) & 1) | ((index >> (lane + 3)) & 2);
                for (unsigned byte = 0; byte < code_length[code]; ++byte) {
                    shuffle[index][packed++] = static_cast<std::uint8_t>(source(lane, byte));
                }
            }
            length[index] = static_cast<std::uint8_t>(packed);
            while (packed < 16) {
                shuffle[index][packed++] = 0x80;
            }
        }
    }
};

} // namespace
} // namespace qoify::encoder
