// Run only by the CTest entry that expects it to fail: if this ever passes,
// failing tests would go unnoticed.
#include <gtest/gtest.h>

TEST(Harness, DISABLED_FailsOnPurpose)
{
    EXPECT_EQ(1 + 1, 3) << "deliberate failure";
}
