// The SSE2 path (every x86-64 processor): four pixels per vector.
#include "qoi/encoder/encode_modes.hpp"
#include "qoi/encoder/path_table.hpp"
#include "qoi/encoder/lanes_sse2.hpp"

namespace qoify::encoder {

std::size_t encode_sse2(encoder_state& state, int channels, const std::uint8_t* pixels, std::size_t pixel_count,
                 std::uint8_t* out)
{
    return encode_pixels<sse2_lanes>(state, channels, pixels, pixel_count, out);
}

template <int Channels>
std::uint8_t* encode_one_by_one_sse2(const std::uint8_t* pixels, std::size_t from, std::size_t to,
                                     std::uint32_t* index, std::uint32_t& previous, std::uint32_t& run,
                                     std::uint8_t* out) noexcept
{
    return one_by_one_loop<sse2_lanes, Channels>(pixels, from, to, index, previous, run, out);
}

template std::uint8_t* encode_one_by_one_sse2<3>(const std::uint8_t*, std::size_t, std::size_t, std::uint32_t*,
                                                 std::uint32_t&, std::uint32_t&, std::uint8_t*) noexcept;
template std::uint8_t* encode_one_by_one_sse2<4>(const std::uint8_t*, std::size_t, std::size_t, std::uint32_t*,
                                                 std::uint32_t&, std::uint32_t&, std::uint8_t*) noexcept;

} // namespace qoify::encoder
