// The exported entry of the sample custom codec.
#include "usercodec/usercodec.h"

#include "transform.h"

extern "C" uint8_t MYCOMP(ZevMem *block, int32_t *size, uint8_t compress) {
  return usercodec::transformPayload(usercodec::hostMemory(), block, size, compress != 0) ? 1 : 0;
}
