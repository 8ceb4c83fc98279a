// The picture table behind the library's signed 16-bit handles. Handles are
// positive; a negative value is always an error code (see codec.h).
#pragma once

#include "dib.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zevimg {

// A picture whose full pixels are decoded only when first needed. `shell`
// has the picture's size, depth, palette and resolution but no rows;
// `preview` is the whole picture decoded at a reduced size; `decode` makes
// the full picture from the file's bytes kept in `source`.
struct DeferredPicture {
  Dib shell;
  Dib preview;
  std::vector<uint8_t> source;
  int (*decode)(std::span<const uint8_t> bytes, Dib &out) = nullptr;
};

// Stores a picture and returns its new handle, or kOutOfMemory when the table is full.
int16_t storePicture(Dib &&picture);
// Stores a deferred picture (see DeferredPicture); as storePicture.
int16_t storeDeferred(DeferredPicture &&picture);
// The picture behind a handle with its pixels, or null (unknown handle, or
// a deferred picture whose decoding failed). Decodes a deferred picture.
// Valid until the handle is released or replaced.
Dib *findPicture(int16_t handle);
// Size, depth, palette and resolution of the picture behind a handle, or
// null; the rows may be missing (a deferred picture is not decoded).
const Dib *findHeader(int16_t handle);
// A picture to draw at `width` x `height`: a deferred picture's reduced
// picture when it is at least that large, else as findPicture.
const Dib *findForDrawing(int16_t handle, int32_t width, int32_t height);
// True when the handle holds a deferred picture not decoded yet.
bool isDeferred(int16_t handle);
// Puts a new picture behind an existing handle (operations change pictures in
// place this way: they build the result first and only then replace, so a
// failure leaves the old picture untouched). False for an unknown handle.
bool replacePicture(int16_t handle, Dib &&picture);
// Frees the picture; 0 when done, kBadHandle for an unknown handle.
int releasePicture(int16_t handle);
// Pictures held in the table now.
size_t pictureCount();

} // namespace zevimg
