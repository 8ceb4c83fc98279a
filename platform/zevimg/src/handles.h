// The picture table behind the library's signed 16-bit handles. Handles are
// positive; a negative value is always an error code (see codec.h).
#pragma once

#include "dib.h"

#include <cstdint>

namespace zevimg {

// Stores a picture and returns its new handle, or kOutOfMemory when the table is full.
int16_t storePicture(Dib &&picture);
// The picture behind a handle, or null. Valid until the handle is released or replaced.
Dib *findPicture(int16_t handle);
// Puts a new picture behind an existing handle (operations change pictures in
// place this way: they build the result first and only then replace, so a
// failure leaves the old picture untouched). False for an unknown handle.
bool replacePicture(int16_t handle, Dib &&picture);
// Frees the picture; 0 when done, kBadHandle for an unknown handle.
int releasePicture(int16_t handle);

} // namespace zevimg
