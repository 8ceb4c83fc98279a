// The sample codec's transform: the identity, copied into a new block.
#pragma once

#include "memory_ops.h"

#include <cstdint>

namespace usercodec {

// Texts and captions of the sample's message boxes.
inline constexpr const char *kDummyText = "Dummy compress DLL for instructional purposes only.";
inline constexpr const char *kDummyCaption = "UserCodec.DLL";
inline constexpr const char *kErrorCaption = "MyComp ERROR";
inline constexpr const char *kOldBitsNil = "OldBits = nil";
inline constexpr const char *kSizeOutOfRange = "Size out of range";
inline constexpr const char *kNewHandleZero = "NewHandle = 0";
inline constexpr const char *kNewBitsNil = "NewBits = nil";
inline constexpr const char *kCouldRealloc = "Could realloc NewHandle";

// MYCOMP over the memory calls of `mem` (see usercodec.h for the contract).
bool transformPayload(const MemoryOps &mem, ZevMem *block, int32_t *size, bool compress);

} // namespace usercodec
