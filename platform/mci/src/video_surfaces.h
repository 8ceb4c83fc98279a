// The device's side of the registered surfaces: delivering a frame, asking
// an area, opening the default window.
#ifndef ZEV_MCI_VIDEO_SURFACES_H
#define ZEV_MCI_VIDEO_SURFACES_H

#include "zev/mci/video_surface.h"

namespace zev::mci::surfaces {

// False when no surface has that number.
bool Present(uint32_t handle, std::shared_ptr<const VideoFrame> frame, VideoRect at);
bool AreaOf(uint32_t handle, VideoRect &area);
// The default window's surface number; 0 when the program has none.
uint32_t OpenDefault(int width, int height);

}  // namespace zev::mci::surfaces

#endif  // ZEV_MCI_VIDEO_SURFACES_H
