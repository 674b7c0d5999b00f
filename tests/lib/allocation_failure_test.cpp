// An allocation that cannot be satisfied ends the process with the size it asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace {

#if !defined(__SANITIZE_ADDRESS__)
TEST(AllocationFailureDeathTest, PrintsTheRequestedSizeAndAborts)
{
    std::size_t const huge = SIZE_MAX / 4;
    EXPECT_DEATH((void)::operator new(huge), "^memory allocation of " + std::to_string(huge) + " bytes failed\n");
}

TEST(AllocationFailure, NonThrowingFormReturnsNull)
{
    EXPECT_EQ(::operator new(SIZE_MAX / 4, std::nothrow), nullptr);
}
#endif

}  // namespace
