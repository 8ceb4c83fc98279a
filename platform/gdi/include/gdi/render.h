// gdi/render.h: plays a metafile into a new image of a given size on white,
// the basis of thumbnails and of rendering a drawing to a bitmap. Callable
// from any thread; text is drawn once a QGuiApplication exists.
#pragma once

#include <gdi/player.h>

#include <QImage>
#include <QSize>

namespace gdi {

struct RenderResult {
  QImage image;     // null when the size was refused
  PlayResult play;  // how the play went (the image holds what was drawn)
  bool ok() const { return !image.isNull() && play.ok(); }
};

// Largest image rendered, in pixels.
inline constexpr qint64 kMaxRenderPixels = qint64(1) << 26;

// An RGB32 image of `size` filled white, with the metafile played in the
// anisotropic mapping whose window and viewport both start at (0, 0) with the
// image's size as extent: a metafile that sets its own window fills the image.
// A size that is empty or beyond kMaxRenderPixels gives a null image.
RenderResult renderToImage(const Metafile &metafile, QSize size, const PlayLimits &limits = {});

}  // namespace gdi
