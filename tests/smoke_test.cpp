/*
 * Checks that the driver's model list starts with the expected camera name.
 */
#include <gtest/gtest.h>
#include "kovax.h"
TEST(Smoke, Caps) { EXPECT_STREQ(kovax_getModelList()[0], "Rvision FCB-EX780S"); }
