// The qoify binaries under test: the shipped one and, on POSIX, a build
// that writes through a named temporary (the fallback for systems without
// anonymous files), and the fixture that runs a test once for each.
#pragma once

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace qoify::testing {

// The shipped binary under test.
[[nodiscard]] const std::string& qoify_binary();

struct qoify_variant {
    std::string name; // for test names
    std::string binary;
    bool anonymous_output = false; // the output has no name until complete
};
[[nodiscard]] std::vector<qoify_variant> qoify_variants();
void PrintTo(const qoify_variant& variant, std::ostream* out); // for test names

// Runs each test once per variant (instantiate with QOIFY_FOR_EACH_VARIANT).
// A variant that writes anonymous files is skipped, with the reason, where
// the temporary folders' file system offers none: qoify falls back to a
// named temporary there, which the other variant covers.
class VariantTest : public ::testing::TestWithParam<qoify_variant> {
protected:
    void SetUp() override;

    // Runs the variant in `folder` on `input`.
    [[nodiscard]] process_result run(const std::filesystem::path& folder, process_options options = {},
                                     const std::string& input = "in.bmp") const;
};

[[nodiscard]] std::string variant_test_name(const ::testing::TestParamInfo<qoify_variant>& info);

#define QOIFY_FOR_EACH_VARIANT(suite)                                                                        \
    INSTANTIATE_TEST_SUITE_P(Variants, suite, ::testing::ValuesIn(::qoify::testing::qoify_variants()),       \
                             ::qoify::testing::variant_test_name)

} // namespace qoify::testing
