#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Death tests fork; "threadsafe" re-executes the binary, which is the only
    // safe style once a test has started threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
