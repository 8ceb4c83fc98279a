// A library in the plug-in's place that offers MYLOGO but not MYMETA.
#include <cstdint>
extern "C" __attribute__((visibility("default"))) uint32_t MYLOGO(uint16_t) { return 0; }
