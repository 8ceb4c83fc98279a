// The display's resolution for the metafile object.
#include <zev/metafile/display_dpi.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cmath>

namespace zev {

namespace {

// 0 while the screen decides; otherwise width << 16 | height.
std::atomic<uint32_t> fixedDpi{0};

constexpr int kFallbackDpi = 96;

// Rounds to the nearest whole number, so 95.6 becomes 96. A result outside 1 to 65535 gives the
// fallback, which keeps 0 and negative resolutions away from callers that divide by it.
int roundDpi(qreal value) {
  const long v = std::lround(value);
  return v >= 1 && v <= 0xFFFF ? int(v) : kFallbackDpi;
}

}  // namespace

QSize DisplayResolution() {
  const uint32_t fixed = fixedDpi.load(std::memory_order_relaxed);
  if (fixed != 0)
    return QSize(int(fixed >> 16), int(fixed & 0xFFFF));
  // The cast fails both without an application object and with a plain QCoreApplication; screens
  // are asked for only under a QGuiApplication.
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr) {
    if (const QScreen *screen = QGuiApplication::primaryScreen())
      return QSize(roundDpi(screen->logicalDotsPerInchX()), roundDpi(screen->logicalDotsPerInchY()));
  }
  return QSize(kFallbackDpi, kFallbackDpi);
}

void SetDisplayResolution(QSize dpi) {
  // Each half must fit 16 bits and be at least 1, so a packed pair is never 0: 120 x 96 is stored
  // as 0x00780060. Any other size hands the choice back to the screen.
  if (dpi.width() < 1 || dpi.height() < 1 || dpi.width() > 0xFFFF || dpi.height() > 0xFFFF) {
    fixedDpi.store(0, std::memory_order_relaxed);
    return;
  }
  fixedDpi.store((uint32_t(dpi.width()) << 16) | uint32_t(dpi.height()), std::memory_order_relaxed);
}

}  // namespace zev
