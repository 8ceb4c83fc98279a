#include <gtest/gtest.h>
TEST(Lh5Unpack, Builds) {}
