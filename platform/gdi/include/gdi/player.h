// gdi/player.h: plays a parsed metafile onto a QPainter through the metafile
// drawing model's device-context state (mapping, objects, drawing modes,
// clipping, saved states), bounded in the work one play may do. A play
// touches only the painter it is given, so it may run on any thread that owns
// that painter (painting on a QImage works outside the GUI thread).
#pragma once

#include <gdi/reader.h>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace gdi {

// The mapping a caller sets before playing, as on a device context: mode,
// window and viewport. Viewport values are in the painter's coordinates.
struct DeviceMapping {
  uint16_t mapMode = MM_TEXT;
  QPoint windowOrg{0, 0};
  QSize windowExt{1, 1};
  QPoint viewportOrg{0, 0};
  QSize viewportExt{1, 1};

  // Anisotropic mapping with window and viewport both at target's top-left
  // and both of target's size: drawing units are pixels until the metafile
  // sets its own window, which is then stretched over the target.
  static DeviceMapping fitTo(const QRect &target);
};

struct PlayLimits {
  // Work units of one play: one per record, per point, per character, per
  // 64 device pixels filled and per bitmap pixel decoded.
  uint64_t maxWork = 200'000'000;
  int maxSaveDepth = 256;
  int64_t maxBitmapPixels = int64_t(1) << 24;
};

struct PlayOptions {
  DeviceMapping mapping;
  // Device resolution for the metric and English mapping modes; by default the
  // painter's device's logical resolution.
  std::optional<QSizeF> deviceDpi;
  // For a placeable metafile, start with the window set to its bounding box,
  // so a file that never sets its window still fills the viewport.
  bool windowFromPlaceableBounds = false;
  bool antialias = false;
  PlayLimits limits;
};

enum class PlayStatus {
  Ok,
  PainterInactive,    // the painter is not painting on a device
  ObjectTableFull,    // a record created an object with every slot of the header's table in use
  WorkLimit,          // the play stopped at the work limit
};

struct PlayResult {
  PlayStatus status = PlayStatus::Ok;
  QString errorText;          // readable, empty when Ok
  size_t recordsPlayed = 0;   // records that took effect
  size_t recordsSkipped = 0;  // malformed, unsupported or refused records
  std::vector<uint16_t> unsupported;  // distinct function numbers not handled, in order seen
  bool ok() const { return status == PlayStatus::Ok; }
};

// Plays `metafile` onto `painter`. The painter's transform, clip and state are
// restored afterwards. Stops at the first fatal failure (see PlayStatus);
// malformed single records are skipped and counted. Text is drawn only when a
// QGuiApplication exists (fonts need one); otherwise text records are skipped.
PlayResult play(const Metafile &metafile, QPainter &painter, const PlayOptions &options = {});

}  // namespace gdi
