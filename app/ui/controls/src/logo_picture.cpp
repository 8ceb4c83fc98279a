/*
 * Paints one logo picture, shared by the whole process, into every logo window. setPicture stores
 * the id, reads the metafile at once if one is wanted, and has all the windows repaint, while the
 * bitmap waits for the first paint that needs it. Both come from the source given to SetLogoSource
 * or, without one, from the plug-in. A metafile that was read goes before the bitmap; if it is
 * missing or unreadable, the bitmap is shown instead.
 */
#include "zev/ui/controls/logo_picture.h"

#include <QApplication>
#include <QPainter>

#include <gdi/player.h>
#include <gdi/reader.h>
#include <userlogo/provider.h>
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include <cmath>
#include <optional>
#include <vector>

namespace zev::ui {

LogoSource::~LogoSource() = default;

namespace {

// The logo plug-in, loaded at the first picture asked for. A plug-in that
// cannot be loaded is reported once; the windows then stay without logos.
class PluginLogoSource final : public LogoSource {
public:
  QImage Bitmap(int id) override {
    const userlogo::LogoProvider *provider = Provider();
    if (!provider || id < 0 || id > 0xFFFF)
      return {};
    const userlogo::Block block = provider->bitmap(static_cast<uint16_t>(id));
    if (!block)
      return {};
    const void *bytes = zev_mem_lock(block.get());
    if (!bytes)
      return {};
    const int16_t handle = zevimg_from_packed(bytes, block.size());
    // From here on the handle is the only thing needed, and every path below has to reach
    // zevimg_delete.
    zev_mem_unlock(block.get());
    if (handle < 0)
      return {};
    int32_t w = 0, h = 0;
    // The call returns a block of its own, which is freed at once because only the width and
    // height are wanted.
    zev_mem_free(zevimg_info(handle, &w, &h, nullptr));
    QImage image;
    // At most 16,777,216 pixels are rendered, so 4096 x 4096 still passes. The product is taken in
    // 64 bits because two large 32-bit sides could overflow.
    if (w > 0 && h > 0 && qint64(w) * h <= (qint64(1) << 24)) {
      image = QImage(w, h, QImage::Format_ARGB32);
      if (zevimg_render_argb(handle, w, h, reinterpret_cast<uint32_t *>(image.bits()),
                             static_cast<size_t>(image.bytesPerLine())) < 0)
        image = QImage();
    }
    zevimg_delete(handle);
    return image;
  }

  QByteArray Metafile() override {
    const userlogo::LogoProvider *provider = Provider();
    if (!provider)
      return {};
    const userlogo::Block block = provider->metafile();
    if (!block)
      return {};
    const void *bytes = zev_mem_lock(block.get());
    if (!bytes)
      return {};
    // This constructor copies the bytes, so the result outlives both the lock and the block.
    QByteArray copy(static_cast<const char *>(bytes), static_cast<qsizetype>(block.size()));
    zev_mem_unlock(block.get());
    return copy;
  }

private:
  const userlogo::LogoProvider *Provider() {
    if (!tried_) {
      // Set before the plug-in is opened, so a failure is final and a call arriving while the
      // message is up gets null instead of a second attempt.
      tried_ = true;
      std::string error;
      provider_ = userlogo::LogoProvider::open(error);
      if (!provider_) {
        RecordDiagnostic("LogoPicture", error, 0);
        AppMessageBox(error, "Zevpix", ZEV_MB_OK | ZEV_MB_ICONINFORMATION);
      }
    }
    return provider_.get();
  }
  bool tried_ = false;
  std::unique_ptr<userlogo::LogoProvider> provider_;
};

// The picture every logo window shows.
struct LogoState {
  // Zero or less means no picture, and the windows are painted black.
  int pictureId = -1;
  std::optional<gdi::Metafile> meta;
  QImage bitmap;  // bitmap pictureId, fetched at the first paint
  // Also set when the fetch gave nothing, so a missing bitmap is not asked for again at each
  // paint.
  bool bitmapFetched = false;
  std::vector<LogoPicture *> windows;
  // Not owned; null selects the plug-in.
  LogoSource *source = nullptr;
};

LogoState &State() {
  static LogoState state;
  return state;
}

LogoSource &Source() {
  static PluginLogoSource plugin;
  LogoState &s = State();
  return s.source ? *s.source : plugin;
}

int Step(int v) { return static_cast<int>(std::lround(v * 0.95)); }

}  // namespace

// The cached bitmap is dropped so that the next paint fetches it from the new source. A metafile
// already read stays until setPicture is called.
void SetLogoSource(LogoSource *source) {
  LogoState &s = State();
  s.source = source;
  s.bitmap = QImage();
  s.bitmapFetched = false;
}

// Shrinks the box in steps of 5% until both sides are less than 50 pixels larger than the window,
// then centres each side that is smaller than the window. For a 300 x 300 window, 512 goes down
// through 486, 462 and so on to 339, which is below 350, and stays at the left and top edge. A 100
// x 80 box in a 300 x 200 window keeps its size and moves to (99, 59).
QRect FitLogoBox(QRect box, int r, int b) {
  int x = box.x(), y = box.y(), w = box.width(), h = box.height();
  while ((w >= r + 50 || h >= b + 50) && (w > 0 || h > 0)) {
    w = Step(w);
    h = Step(h);
  }
  if (w < r - 2)
    x = (r - 2 - w) / 2;
  if (h < b - 2)
    y = (b - 2 - h) / 2;
  return QRect(x, y, w, h);
}

LogoPicture::LogoPicture(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("id873"));
  // Qt no longer clears the background, so paintEvent has to fill the whole window itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  State().windows.push_back(this);
}

LogoPicture::~LogoPicture() {
  LogoState &s = State();
  std::erase(s.windows, this);
  // The metafile logo is freed with the last window that could show it.
  if (s.windows.empty())
    s.meta.reset();
}

int LogoPicture::pictureId() { return State().pictureId; }
bool LogoPicture::showsMetafile() { return State().meta.has_value(); }

void LogoPicture::setPicture(int pictureId, bool metafileLogo) {
  LogoState &s = State();
  s.pictureId = pictureId;
  s.bitmap = QImage();
  s.bitmapFetched = false;
  s.meta.reset();
  if (metafileLogo) {
    const QByteArray bytes = Source().Metafile();
    if (!bytes.isEmpty()) {
      gdi::ReadResult read = gdi::readMetafile(bytes);
      if (read.ok())
        s.meta = std::move(*read.metafile);
      else
        RecordDiagnostic("LogoPicture.SetPicture", "MYMETA", 0);
    }
  }
  for (LogoPicture *w : s.windows)
    w->update();
}

void LogoPicture::paintEvent(QPaintEvent *) {
  LogoState &s = State();
  QPainter p(this);
  const int r = width(), b = height();
  // The window's own background where the picture does not reach.
  p.fillRect(rect(), s.pictureId <= 0 ? QBrush(Qt::black) : palette().window());
  if (s.pictureId <= 0)
    return;
  if (s.meta) {
    const QRect box = FitLogoBox(QRect(0, 0, 512, 512), r, b);
    gdi::PlayOptions options;
    options.mapping.mapMode = gdi::MM_ANISOTROPIC;
    options.mapping.windowOrg = options.mapping.viewportOrg = QPoint(box.x(), box.y() - 25);
    options.mapping.windowExt = options.mapping.viewportExt = box.size();
    options.antialias = true;
    if (!gdi::play(*s.meta, p, options).ok())
      QApplication::beep();
    return;
  }
  if (!s.bitmapFetched) {
    s.bitmap = Source().Bitmap(s.pictureId);
    s.bitmapFetched = true;
  }
  if (s.bitmap.isNull())
    return;
  const QRect box = FitLogoBox(QRect(0, 0, s.bitmap.width(), s.bitmap.height()), r, b);
  p.drawImage(box, s.bitmap);
}

}  // namespace zev::ui
