/*
 * Expects kzTmp, declared here without a header, to return 0.
 */
#include <gtest/gtest.h>
int kzTmp();
TEST (Tmp, Works) { EXPECT_EQ (0, kzTmp()); }
