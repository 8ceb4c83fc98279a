#include "zev/objects/bitmap_obj.h"

namespace zev {

TBitmapDrawing::~TBitmapDrawing() = default;

}  // namespace zev
