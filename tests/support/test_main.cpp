#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Death tests fork; "threadsafe" re-executes the binary, which is the only
    // safe style once a test has started threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // alsa-lib finds the simulated sound cards through it (default scenario).
    setenv ("XDG_CONFIG_HOME", KZ_SIM_ALSA_DEFAULT, 1);
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
