#include "picture_fixture.h"

// One environment for the whole program: scratch directory and types.
static ::testing::Environment *const kObjectsEnvironment =
    ::testing::AddGlobalTestEnvironment(new zev::test::ObjectsEnvironment);
