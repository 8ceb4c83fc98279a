// The exported entries of the logo provider.
#include "userlogo/userlogo.h"

#include "resources.h"

// An id that is not in the bitmap table gives 0.
extern "C" ZevMem MYLOGO(uint16_t id) {
  return userlogo::loadBitmap(userlogo::builtInResources(), userlogo::hostMemory(), id);
}

// Passes a fixed id in place of the argument, so the lookup is always the same.
extern "C" ZevMem MYMETA(uint16_t) {
  return userlogo::loadMetafile(userlogo::builtInResources(), userlogo::hostMemory(),
                                USERLOGO_LOGO_METAFILE);
}
