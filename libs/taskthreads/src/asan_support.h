// TASKTHREADS_ASAN: defined when the address sanitizer instruments this build
// (gcc and clang spell that differently); the stack switch then tells it
// about every change of stack.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TASKTHREADS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TASKTHREADS_ASAN 1
#endif
#endif

#if defined(TASKTHREADS_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
