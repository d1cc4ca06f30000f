// Run only by harness_check.cmake, which passes only if this test fails
// with its own message: if it ever passed, failing tests would go unnoticed.
#include <gtest/gtest.h>

TEST(Harness, DISABLED_FailsOnPurpose)
{
    EXPECT_EQ(1 + 1, 3) << "deliberate failure";
}
