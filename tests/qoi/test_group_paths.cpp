// The group loop's paths, each shown to be taken by the content meant for
// it: a build of the AVX2 implementation counts them (support/counted_paths),
// and its bytes are the plain encoder's as well. A path whose entry went
// missing (a probe never taken, a leading run never counted) fails here even
// where the bytes come out the same.
#include "support/byte_compare.hpp"
#include "support/counted_paths.hpp"
#include "support/files.hpp"
#include "support/plain_encoder.hpp"
#include "support/whole_image.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qoify {
namespace {

using testing::bytes;

bytes pixels_of(std::initializer_list<std::pair<std::size_t, bytes>> runs)
{
    bytes pixels;
    for (const auto& [count, colour] : runs) {
        for (std::size_t i = 0; i < count; ++i) {
            pixels.insert(pixels.end(), colour.begin(), colour.end());
        }
    }
    return pixels;
}

bytes noise(std::size_t pixels, std::uint32_t seed)
{
    std::mt19937 random(seed);
    bytes data(pixels * 3);
    for (std::uint8_t& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    return data;
}

bytes joined(const bytes& a, const bytes& b)
{
    bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

struct path_case {
    const char* name;
    bytes pixels;
    encoder::path_counts at_least; // each count at least this
    encoder::path_counts at_most;  // and at most this
};

constexpr std::uint64_t any = ~std::uint64_t{0};

TEST(GroupPaths, EachPathIsTakenByItsContent)
{
    const std::optional<encoder_implementation> counted = testing::counted_avx2();
    if (!counted) {
        GTEST_SKIP() << "needs the counted AVX2 build and a processor with AVX2";
    }
    const bytes red{0, 0, 255};
    // Fields: leading-run pixels, dense groups, all-repeat groups, probes, tails.
    const path_case cases[] = {
        {"noise: dense groups only", noise(64, 1), {0, 7, 0, 0, 0}, {0, any, 0, 1, 0}},
        {"a leading run of black, then noise",
         joined(pixels_of({{40, {0, 0, 0}}}), noise(40, 2)),
         {40, 1, 0, 1, 0},
         {40, any, 0, any, 0}},
        {"a long run: all-repeat groups and probes",
         joined(noise(8, 3), pixels_of({{200, red}, {8, {1, 2, 3}}})),
         {0, 1, 1, 6, 0},
         {0, any, any, any, any}},
        {"a tail of three pixels", noise(67, 4), {0, 7, 0, 0, 1}, {0, any, 0, 1, 1}},
    };
    for (const path_case& c : cases) {
        testing::reset_path_counts();
        const bytes have = testing::qoi_encode(c.pixels, 3, *counted);
        EXPECT_TRUE(testing::same_bytes(have, testing::plain_qoi_encode(c.pixels, 3))) << c.name;
        const encoder::path_counts& n = testing::path_counts();
        const auto within = [&](const char* path, std::uint64_t count, std::uint64_t low,
                                std::uint64_t high) {
            EXPECT_TRUE(count >= low && count <= high)
                << c.name << ": " << path << " taken " << count << " times, want " << low << " to " << high;
        };
        within("leading run pixels", n.leading_run_pixels, c.at_least.leading_run_pixels,
               c.at_most.leading_run_pixels);
        within("dense group", n.dense_groups, c.at_least.dense_groups, c.at_most.dense_groups);
        within("all-repeat group", n.all_repeat_groups, c.at_least.all_repeat_groups,
               c.at_most.all_repeat_groups);
        within("probe", n.probes, c.at_least.probes, c.at_most.probes);
        within("tail", n.tails, c.at_least.tails, c.at_most.tails);
    }
}

} // namespace
} // namespace qoify
