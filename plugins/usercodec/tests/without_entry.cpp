// A library in the plug-in's place that lacks the MYCOMP entry.
extern "C" __attribute__((visibility("default"))) int NOT_MYCOMP(void) { return 0; }
