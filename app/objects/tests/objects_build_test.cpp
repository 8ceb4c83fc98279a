/*
 * Succeeds whenever it runs, so building and linking are the check.
 */
#include <gtest/gtest.h>

#include "zev/objects/bitmap_obj.h"

TEST(ObjectsLibrary, Links) { SUCCEED(); }
