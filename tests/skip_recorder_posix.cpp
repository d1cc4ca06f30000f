// Notes why each skipped test was skipped, for the summary CTest prints
// after the run (skip_reasons.cmake): CTest itself lists only their names.
// One file a test process, in the folder the build names; nothing is noted
// where that folder cannot be written (the suite run from copies as
// another user, say).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// At the test's end, not at the skip itself: GoogleTest holds its lock
// while it reports a part result.
class skip_recorder : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        const ::testing::TestResult& result = *test.result();
        if (!result.Skipped()) {
            return;
        }
        std::string reason;
        for (int part = 0; part < result.total_part_count(); ++part) {
            if (result.GetTestPartResult(part).skipped()) {
                reason = result.GetTestPartResult(part).message();
            }
        }
        for (char& c : reason) {
            c = c == '\n' ? ' ' : c; // one line a test
        }
        std::ofstream(std::string(QOIFY_SKIP_NOTES) + "/" + std::to_string(::getpid()) + ".txt",
                      std::ios::app)
            << test.test_suite_name() << "." << test.name() << ": " << reason << "\n";
    }
};

[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new skip_recorder);
    return true;
}();

} // namespace
