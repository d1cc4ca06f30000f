// Compares byte sequences for tests, saying where they first differ and
// what was expected there, instead of dumping both whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

namespace qoify::testing {

// Walks both sequences until they differ or the shorter one ends, so a mere difference in length
// also counts. For 01 02 against 01 02 03 the report gives byte 2, "have end, want 0x03".
[[nodiscard]] inline ::testing::AssertionResult same_bytes(std::span<const std::uint8_t> have,
                                                           std::span<const std::uint8_t> want)
{
    const auto [have_at, want_at] = std::mismatch(have.begin(), have.end(), want.begin(), want.end());
    if (have_at == have.end() && want_at == want.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto offset = static_cast<std::size_t>(have_at - have.begin());
    // The end check must come before the dereference, since either iterator may be at its end.
    // With the "end" format the number passed along is ignored.
    const auto byte_at = [](auto at, auto end) {
        char text[8];
        std::snprintf(text, sizeof text, at == end ? "end" : "0x%02X", at == end ? 0u : unsigned{*at});
        return std::string(text);
    };
    return ::testing::AssertionFailure()
           << "first difference at byte " << offset << ": have " << byte_at(have_at, have.end()) << ", want "
           << byte_at(want_at, want.end()) << " (lengths: have " << have.size() << ", want " << want.size()
           << ")";
}

} // namespace qoify::testing
