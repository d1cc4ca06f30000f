/*
 * One generator serves the whole process: it is seeded on the first call and later calls continue
 * its sequence, so a retry after a collision gets a new name.
 */
#include "shared/temporary_name.hpp"

#include <chrono>
#include <cstdint>
#include <random>

namespace qoify {

std::string random_temporary_name()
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
    return ".qoify-" + suffix + ".tmp";
}

} // namespace qoify
