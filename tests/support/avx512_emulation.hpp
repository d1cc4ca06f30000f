// The AVX-512 intrinsics, emulated on any x86-64 processor, so that the
// AVX-512 implementation (src/qoi/encoder/instruction_sets/avx512.cpp) can
// be built and checked where the processor has no AVX-512. SIMDe provides
// most of them; the few it lacks are written here lane by lane from their
// definitions, the masked load reading only the bytes its mask names.
#pragma once

// The compiler's own header names the mask types (__mmask16, __mmask64).
#include <immintrin.h>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <simde/x86/gfni.h>

#include <cstdint>
#include <cstring>

// SIMDe 0.7.4 aliases this one with the masked form's four arguments.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 simde_mm512_madd_epi16

namespace qoify::emulation {

template <class T, int count>
struct lanes_of {
    T lane[count];
};

template <class T, int count, class V>
lanes_of<T, count> split(V vector) noexcept
{
    static_assert(sizeof(lanes_of<T, count>) == sizeof(V));
    lanes_of<T, count> lanes;
    std::memcpy(&lanes, &vector, sizeof vector);
    return lanes;
}

template <class V, class T, int count>
V join(const lanes_of<T, count>& lanes) noexcept
{
    static_assert(sizeof(lanes) == sizeof(V));
    V vector;
    std::memcpy(&vector, &lanes, sizeof vector);
    return vector;
}

inline simde__m512i alignr_epi32(simde__m512i high, simde__m512i low, int shift) noexcept
{
    const auto h = split<std::uint32_t, 16>(high);
    const auto l = split<std::uint32_t, 16>(low);
    lanes_of<std::uint32_t, 16> r;
    for (int i = 0; i < 16; ++i) {
        const int from = i + (shift & 15);
        r.lane[i] = from < 16 ? l.lane[from] : h.lane[from - 16];
    }
    return join<simde__m512i>(r);
}

// Each of `count` lanes of `From` zero-extended to `To`.
template <class From, class To, int count, class Narrow>
simde__m512i zero_extend(Narrow a) noexcept
{
    const auto in = split<From, count>(a);
    lanes_of<To, count> r;
    for (int i = 0; i < count; ++i) {
        r.lane[i] = in.lane[i];
    }
    return join<simde__m512i>(r);
}

inline simde__m512i cvtepu32_epi64(simde__m256i a) noexcept
{
    return zero_extend<std::uint32_t, std::uint64_t, 8>(a);
}

inline simde__m512i cvtepu8_epi32(simde__m128i a) noexcept
{
    return zero_extend<std::uint8_t, std::uint32_t, 16>(a);
}

inline simde__m512i lzcnt_epi32(simde__m512i a) noexcept
{
    auto r = split<std::uint32_t, 16>(a);
    for (std::uint32_t& lane : r.lane) {
        lane = lane == 0 ? 32u : static_cast<std::uint32_t>(__builtin_clz(lane));
    }
    return join<simde__m512i>(r);
}

inline simde__m512i maskz_compress_epi8(std::uint64_t mask, simde__m512i a) noexcept
{
    const auto in = split<std::uint8_t, 64>(a);
    lanes_of<std::uint8_t, 64> r{};
    int packed = 0;
    for (int i = 0; i < 64; ++i) {
        if ((mask >> i) & 1) {
            r.lane[packed++] = in.lane[i];
        }
    }
    return join<simde__m512i>(r);
}

inline simde__m512i maskz_loadu_epi8(std::uint64_t mask, const void* from) noexcept
{
    lanes_of<std::uint8_t, 64> r{};
    for (int i = 0; i < 64; ++i) {
        if ((mask >> i) & 1) {
            r.lane[i] = static_cast<const std::uint8_t*>(from)[i];
        }
    }
    return join<simde__m512i>(r);
}

inline std::uint16_t testn_epi32_mask(simde__m512i a, simde__m512i b) noexcept
{
    const auto x = split<std::uint32_t, 16>(a);
    const auto y = split<std::uint32_t, 16>(b);
    std::uint16_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        mask = static_cast<std::uint16_t>(mask | ((x.lane[i] & y.lane[i]) == 0 ? 1u << i : 0u));
    }
    return mask;
}

} // namespace qoify::emulation

// The compiler's header may name some of these itself, as macros.
#undef _mm512_alignr_epi32
#undef _mm512_cvtepu32_epi64
#undef _mm512_cvtepu8_epi32
#undef _mm512_lzcnt_epi32
#undef _mm512_maskz_compress_epi8
#undef _mm512_maskz_loadu_epi8
#undef _mm512_testn_epi32_mask
#define _mm512_alignr_epi32 qoify::emulation::alignr_epi32
#define _mm512_cvtepu32_epi64 qoify::emulation::cvtepu32_epi64
#define _mm512_cvtepu8_epi32 qoify::emulation::cvtepu8_epi32
#define _mm512_lzcnt_epi32 qoify::emulation::lzcnt_epi32
#define _mm512_maskz_compress_epi8 qoify::emulation::maskz_compress_epi8
#define _mm512_maskz_loadu_epi8 qoify::emulation::maskz_loadu_epi8
#define _mm512_testn_epi32_mask qoify::emulation::testn_epi32_mask
