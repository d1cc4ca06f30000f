/*
 * Settles which qoify executables the tests start and how each is run. Paths built into the tests
 * as macros give way to environment variables, and the resulting variants become the parameters of
 * VariantTest. For each parameter SetUp first decides whether the file system suits it, then run
 * starts that binary in the test's folder.
 */
#include "support/variants.hpp"

#include "support/files.hpp"

#include <cstdlib>

namespace qoify::testing {

namespace {

// A binary under test: the build's own, unless the environment names a copy
// (CI runs the suite as an unprivileged user from copies it can reach).
std::string binary_under_test(const char* variable, const char* built)
{
    const char* copy = std::getenv(variable);
    // A variable that is set but empty counts as unset, so the built path is used.
    return copy != nullptr && *copy != '\0' ? copy : built;
}

} // namespace

const std::string& qoify_binary()
{
    static const std::string binary = binary_under_test("QOIFY_TEST_BINARY", QOIFY_BINARY);
    return binary;
}

std::vector<qoify_variant> qoify_variants()
{
    std::vector<qoify_variant> variants{{"shipped", qoify_binary(), QOIFY_ANONYMOUS_OUTPUT != 0}};
#if defined(QOIFY_NAMED_TEMPORARY_BINARY)
    variants.push_back({"named_temporary",
                        binary_under_test("QOIFY_TEST_NAMED_TEMPORARY_BINARY", QOIFY_NAMED_TEMPORARY_BINARY),
                        false});
#endif
    return variants;
}

void PrintTo(const qoify_variant& variant, std::ostream* out)
{
    *out << variant.name;
}

void VariantTest::SetUp()
{
    if (GetParam().anonymous_output) {
        // Probed once per process, when the first anonymous variant is set up.
        static const std::string unavailable = anonymous_files_unavailable(temporary_directory().path());
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable << ": " << GetParam().name
                         << " writes through a named temporary here, as the named_temporary variant does";
        }
    }
}

process_result VariantTest::run(const std::filesystem::path& folder, process_options options,
                                const std::string& input) const
{
    // Replaces a working directory already set in the options.
    options.working_directory = folder;
    return run_process(GetParam().binary, {input}, options);
}

std::string variant_test_name(const ::testing::TestParamInfo<qoify_variant>& info)
{
    return info.param.name;
}

} // namespace qoify::testing
