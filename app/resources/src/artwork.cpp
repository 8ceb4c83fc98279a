// Lookup and rendering of the program's artwork: a table of bitmap ids with
// their logical sizes, SVG sources drawn at the screen's pixel ratio and
// cached, and the few pieces built in code (the dialog pattern, the icon set,
// the help cursor).
#include "zev/resources/artwork.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QScreen>
#include <QString>
#include <QSvgRenderer>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>

namespace zev::res {
namespace {

struct BitmapEntry {
  int id;
  int width;
  int height;
};

// Button faces: the 1000 series is the normal face, 3000 pressed, 5000
// focused; 2000, 4000 and 6000 are the same three for low-resolution screens.
// Offsets inside a series: 0 generic face, 1 Full, 2 Show, 3 Stop, 4 Video,
// 5 Play, 6 Record, 9 NO, 10 OK, 11 Cancel, 12 Help, 101 the class face.
constexpr std::array kBitmaps = {
    BitmapEntry{100, 8, 8},    // pattern of a disabled button's face
    BitmapEntry{200, 8, 8},    // frame backdrop tile
    BitmapEntry{494, 16, 16},  // list marker: video
    BitmapEntry{495, 16, 16},  // list marker: sound
    BitmapEntry{496, 16, 16},  // list marker: note
    BitmapEntry{739, 64, 48},  // thumbnail of a video entry
    BitmapEntry{741, 64, 48},  // thumbnail of an OLE object entry
    BitmapEntry{742, 64, 48},  // stand-in for a missing thumbnail
    BitmapEntry{889, 32, 32},  // the minimised catalog
    BitmapEntry{1000, 63, 39}, BitmapEntry{1001, 63, 39}, BitmapEntry{1002, 80, 65},
    BitmapEntry{1003, 63, 39}, BitmapEntry{1004, 63, 39}, BitmapEntry{1005, 63, 39},
    BitmapEntry{1006, 63, 39}, BitmapEntry{1009, 63, 39}, BitmapEntry{1010, 63, 39},
    BitmapEntry{1011, 63, 39}, BitmapEntry{1012, 20, 20}, BitmapEntry{1101, 63, 39},
    BitmapEntry{2000, 63, 30}, BitmapEntry{2101, 63, 30},
    BitmapEntry{3000, 63, 39}, BitmapEntry{3001, 63, 39}, BitmapEntry{3002, 80, 65},
    BitmapEntry{3003, 63, 39}, BitmapEntry{3004, 63, 39}, BitmapEntry{3005, 63, 39},
    BitmapEntry{3006, 63, 39}, BitmapEntry{3009, 63, 39}, BitmapEntry{3010, 63, 39},
    BitmapEntry{3011, 63, 39}, BitmapEntry{3012, 20, 20}, BitmapEntry{3101, 63, 39},
    BitmapEntry{4000, 63, 30}, BitmapEntry{4101, 63, 30},
    BitmapEntry{5000, 63, 39}, BitmapEntry{5001, 63, 39}, BitmapEntry{5002, 80, 65},
    BitmapEntry{5003, 63, 39}, BitmapEntry{5004, 63, 39}, BitmapEntry{5005, 63, 39},
    BitmapEntry{5006, 63, 39}, BitmapEntry{5009, 63, 39}, BitmapEntry{5010, 63, 39},
    BitmapEntry{5011, 63, 39}, BitmapEntry{5012, 20, 20}, BitmapEntry{5101, 63, 39},
    BitmapEntry{6000, 63, 30}, BitmapEntry{6101, 63, 30},
};

constexpr bool SortedById() {
  for (std::size_t i = 1; i < kBitmaps.size(); ++i)
    if (kBitmaps[i - 1].id >= kBitmaps[i].id) return false;
  return true;
}
static_assert(SortedById(), "the bitmap table must stay sorted by id");

const BitmapEntry *FindEntry(int id) {
  const auto *it = std::lower_bound(kBitmaps.begin(), kBitmaps.end(), id,
                                    [](const BitmapEntry &e, int key) { return e.id < key; });
  return (it != kBitmaps.end() && it->id == id) ? it : nullptr;
}

constexpr QPoint kHelpHotSpot{0, 0};  // the arrow's tip
constexpr QSize kHelpCursorSize{32, 32};

QString SourcePath(const QString &name) { return QStringLiteral(":/zevpix/images/%1.svg").arg(name); }

// A ratio that is not a positive finite number draws as 1.
qreal SaneRatio(qreal dpr) { return (std::isfinite(dpr) && dpr > 0.0 && dpr <= 16.0) ? dpr : 1.0; }

qreal ScreenRatio() {
  if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) return 1.0;
  const QScreen *screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? SaneRatio(screen->devicePixelRatio()) : 1.0;
}

// Device pixels needed to cover `logical` at ratio `dpr` (never fewer than 1).
QSize DeviceSize(QSize logical, qreal dpr) {
  return QSize(std::max(1, qCeil(logical.width() * dpr - 1e-6)),
               std::max(1, qCeil(logical.height() * dpr - 1e-6)));
}

// Draws the SVG source `name` over the whole of an image of `pixels`
// (transparent where the drawing leaves it so). Null when the source is
// missing or not a valid drawing.
QImage RenderSource(const QString &name, QSize pixels) {
  if (pixels.isEmpty()) return {};
  QSvgRenderer renderer(SourcePath(name));
  if (!renderer.isValid()) return {};
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  painter.end();
  return image;
}

// Pixmaps are kept per (id, ratio in thousandths) while the application
// lives; there are few ids and few ratios in one session. The cache is
// emptied when the application object goes, so no pixmap outlives it.
QMutex cacheMutex;
struct ArtworkCache {
  QHash<QPair<int, int>, QPixmap> pixmaps;
  QIcon icon;
  bool cleanupRegistered = false;
};
ArtworkCache &Cache() {
  static ArtworkCache cache;
  return cache;
}
void ClearCache() {
  QMutexLocker lock(&cacheMutex);
  Cache().pixmaps.clear();
  Cache().icon = QIcon();
  Cache().cleanupRegistered = false;
}
// Called with cacheMutex held.
void RegisterCleanup() {
  if (Cache().cleanupRegistered) return;
  qAddPostRoutine(ClearCache);
  Cache().cleanupRegistered = true;
}

}  // namespace

QSize BitmapSize(int id) {
  const BitmapEntry *entry = FindEntry(id);
  return entry != nullptr ? QSize(entry->width, entry->height) : QSize();
}

bool HasBitmap(int id) { return FindEntry(id) != nullptr; }

QList<int> BitmapIds() {
  QList<int> ids;
  ids.reserve(static_cast<qsizetype>(kBitmaps.size()));
  for (const BitmapEntry &e : kBitmaps) ids.append(e.id);
  return ids;
}

QPixmap Bitmap(int id, qreal dpr) {
  const BitmapEntry *entry = FindEntry(id);
  if (entry == nullptr) return {};
  dpr = SaneRatio(dpr);
  const QPair<int, int> key(id, qRound(dpr * 1000.0));
  {
    QMutexLocker lock(&cacheMutex);
    const auto it = Cache().pixmaps.constFind(key);
    if (it != Cache().pixmaps.constEnd()) return it.value();
  }
  const QSize logical(entry->width, entry->height);
  QImage image = RenderSource(QString::number(id), DeviceSize(logical, dpr));
  if (image.isNull()) return {};
  image.setDevicePixelRatio(dpr);
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  QMutexLocker lock(&cacheMutex);
  RegisterCleanup();
  Cache().pixmaps.insert(key, pixmap);
  return pixmap;
}

QImage BitmapImage(int id, QSize size) {
  if (!HasBitmap(id) || size.isEmpty()) return {};
  return RenderSource(QString::number(id), size);
}

QImage MyBrushImage() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(qRgb(192, 192, 192));
  for (int y = 1; y < 8; y += 2)
    for (int x = 1; x < 8; x += 2) image.setPixel(x, y, qRgb(255, 255, 255));
  return image;
}

QBrush MyBrush() { return QBrush(MyBrushImage()); }

QBrush BackdropBrush(qreal dpr) {
  const QPixmap tile = Bitmap(200, dpr);
  if (tile.isNull()) return QBrush(QColor(168, 184, 200));
  return QBrush(tile);
}

QBrush BackdropBrush() { return BackdropBrush(ScreenRatio()); }

QPoint HelpCursorHotSpot() { return kHelpHotSpot; }

QCursor HelpCursor(qreal dpr) {
  dpr = SaneRatio(dpr);
  QImage image = RenderSource(QStringLiteral("HELPCURSOR"), DeviceSize(kHelpCursorSize, dpr));
  if (image.isNull()) return QCursor(Qt::WhatsThisCursor);
  image.setDevicePixelRatio(dpr);
  return QCursor(QPixmap::fromImage(std::move(image)), kHelpHotSpot.x(), kHelpHotSpot.y());
}

QCursor HelpCursor() { return HelpCursor(ScreenRatio()); }

QImage AppIconImage(int pixels) {
  if (pixels <= 0 || pixels > 1024) return {};
  return RenderSource(QStringLiteral("Zevpix"), QSize(pixels, pixels));
}

QIcon AppIcon() {
  {
    QMutexLocker lock(&cacheMutex);
    if (!Cache().icon.isNull()) return Cache().icon;
  }
  QIcon made;
  for (int pixels : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QImage image = AppIconImage(pixels);
    if (!image.isNull()) made.addPixmap(QPixmap::fromImage(image));
  }
  QMutexLocker lock(&cacheMutex);
  RegisterCleanup();
  Cache().icon = made;
  return made;
}

}  // namespace zev::res
