// The metafile player: a device-context state machine that turns records into
// QPainter calls. Geometry is mapped from logical to painter coordinates here
// (not through QPainter's transform) so that pen widths, text and bitmaps keep
// the metafile drawing model's rules whatever the mapping does.
#include <gdi/player.h>

#include "bitmap_cache.h"
#include "bytes.h"
#include "cp1252.h"
#include "dib.h"

#include <QFont>
#include <QFontMetricsF>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

namespace gdi {

// Window and viewport start out equal, so a point maps to itself until the metafile sets its own
// window, which is then stretched over the target. With a target 200 wide at x = 10 and a window
// of 0 to 1000, x = 500 lands at 500 * 200 / 1000 + 10 = 110. An empty side counts as 1 because
// scale() divides by the window extent.
DeviceMapping DeviceMapping::fitTo(const QRect &target) {
  DeviceMapping m;
  m.mapMode = MM_ANISOTROPIC;
  m.windowOrg = m.viewportOrg = target.topLeft();
  m.windowExt = m.viewportExt = QSize(std::max(1, target.width()), std::max(1, target.height()));
  return m;
}

namespace {

// Bound for mapped coordinates, either way from 0. It keeps later rounding to int in range however
// extreme the ratio of the extents is.
constexpr double kCoordLimit = double(1 << 22);
constexpr double kMaxPenWidth = 4096;
constexpr double kMaxFontPixels = 2000;
constexpr double kDashLimit = 32768;  // longer styled strokes are drawn solid
// A region record with more rectangles than this is replaced by its bounding box, and so is a clip
// that grows beyond it through rectangle records.
constexpr int kMaxRegionRects = 4096;

// The width is in logical units and is mapped when a shape is drawn, so a later mapping change
// also changes the stroke of a pen already selected. A width of 0 or less means one device pixel.
struct Pen {
  uint16_t style = PS_SOLID;
  int width = 0;
  ColorRef color = rgb(0, 0, 0);
};
// hatch matters for BS_HATCHED alone, and pattern for the pattern styles; a pattern style with a
// null image paints black.
struct Brush {
  uint16_t style = BS_SOLID;
  ColorRef color = rgb(255, 255, 255);
  uint16_t hatch = 0;
  QImage pattern;
};
// The font cache compares whole Font values, so a field that affects the QFont must take part in
// the equality.
struct Font {
  int height = 0, width = 0, escapement = 0, weight = 0;
  bool italic = false, underline = false, strikeOut = false;
  QString face;
  bool operator==(const Font &) const = default;
};
struct Palette {
  QList<QRgb> colors;
};
struct Region {
  std::vector<QRect> rects;  // logical, right/bottom exclusive
};
using Object = std::variant<std::monostate, Pen, Brush, Font, Palette, Region>;

// All drawing state that META_SAVEDC copies and META_RESTOREDC puts back. Selected objects are
// held by value, so deleting one from the object table does not change what is being drawn with.
struct DcState {
  uint16_t mapMode = MM_TEXT;
  QPoint windowOrg{0, 0}, viewportOrg{0, 0};
  QSize windowExt{1, 1}, viewportExt{1, 1};
  Pen pen;
  Brush brush;
  Font font;
  Palette palette;
  // Object slot the palette was selected from, or -1. META_SETPALENTRIES needs it to change the
  // table's palette along with the copy held here.
  int paletteIndex = -1;
  ColorRef textColor = rgb(0, 0, 0);
  ColorRef bkColor = rgb(255, 255, 255);
  uint16_t bkMode = OPAQUE;
  uint16_t polyFillMode = ALTERNATE;
  uint16_t rop2 = R2_COPYPEN;
  uint16_t textAlign = 0;
  uint16_t stretchMode = BLACKONWHITE;
  QPoint position{0, 0};
  // No value means the metafile sets no clip, while an empty region hides everything. As it is
  // stored already mapped, later mapping changes do not move it.
  std::optional<QRegion> clip;  // painter coordinates
};

// Origins move by repeated offsets; they stay within a range where no sum overflows.
QPoint offsetPoint(QPoint p, int dx, int dy) {
  // The sum is formed in 64 bits and held within 16777216 either way.
  constexpr int64_t limit = int64_t(1) << 24;
  return QPoint(int(std::clamp(int64_t(p.x()) + dx, -limit, limit)), int(std::clamp(int64_t(p.y()) + dy, -limit, limit)));
}

// A mapping with a negative scale swaps the corners, so they are sorted here to give a width and
// height of at least 0.
QRectF rectFromCorners(QPointF a, QPointF b) {
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Plays one metafile once. run() records the painter's starting state and hands the records to
// dispatch() in order; these change dc_ or the object table, or draw with coordinates that map()
// has already converted. Costly steps go through charge() first. The metafile, painter and options
// are held by reference and must outlive the object.
class Player {
public:
  Player(const Metafile &mf, QPainter &p, const PlayOptions &o) : mf_(mf), p_(p), opt_(o) {}

  PlayResult run();

private:
  // --- bookkeeping
  bool charge(uint64_t units) {
    // The units are added before the test, and callers must give up when this returns false. The
    // failed status then ends the loop in run().
    work_ += units;
    if (work_ > opt_.limits.maxWork) {
      fail(PlayStatus::WorkLimit, QStringLiteral("The metafile needs more work than one play allows."));
      return false;
    }
    return true;
  }
  void fail(PlayStatus s, const QString &text) {
    // The first failure is the one reported; later ones do not replace it.
    if (result_.status == PlayStatus::Ok) {
      result_.status = s;
      result_.errorText = text;
    }
  }
  bool chargeArea(const QRectF &r) {
    // Only the part of the shape on the device counts, so a huge shape that is mostly outside
    // costs little. One of 640 x 480 pixels fully inside costs 1 + 307200 / 64 = 4801 units.
    const QRectF onDevice = base_.mapRect(r).intersected(deviceRect_);
    const double area = std::max(0.0, onDevice.width()) * std::max(0.0, onDevice.height());
    return charge(1 + uint64_t(area / 64));
  }
  void unsupported(uint16_t fn) {
    // Each occurrence is counted, but a function number enters the list once.
    ++result_.recordsSkipped;
    if (std::find(result_.unsupported.begin(), result_.unsupported.end(), fn) == result_.unsupported.end())
      result_.unsupported.push_back(fn);
  }

  // --- mapping
  QPointF scale() const;
  // Moves by the window origin, scales, then moves by the viewport origin. The clamp comes last,
  // so it limits the final painter coordinate.
  QPointF map(double x, double y) const {
    const QPointF s = scale();
    const double dx = (x - dc_.windowOrg.x()) * s.x() + dc_.viewportOrg.x();
    const double dy = (y - dc_.windowOrg.y()) * s.y() + dc_.viewportOrg.y();
    return {std::clamp(dx, -kCoordLimit, kCoordLimit), std::clamp(dy, -kCoordLimit, kCoordLimit)};
  }
  QPointF map(QPoint p) const { return map(p.x(), p.y()); }
  QRectF mapRect(int l, int t, int r, int b) const { return rectFromCorners(map(l, t), map(r, b)); }
  // QRect's corner points are inclusive, hence the -1: edges at 10 and 20 cover pixels 10 to 19.
  QRect deviceRect(int l, int t, int r, int b) const {
    const QRectF f = mapRect(l, t, r, b);
    return QRect(QPoint(int(std::lround(f.left())), int(std::lround(f.top()))),
                 QPoint(int(std::lround(f.right())) - 1, int(std::lround(f.bottom())) - 1));
  }

  // --- colours and drawing tools
  QColor color(ColorRef c) const {
    // A top byte of 1 makes the low 16 bits an index into the selected palette, and an index past
    // its end gives black. Otherwise the lowest byte is red, so 0x00FF0000 is blue.
    if ((c >> 24) == 1) {
      const uint32_t index = c & 0xFFFF;
      if (index < uint32_t(dc_.palette.colors.size()))
        return QColor(dc_.palette.colors[index]);
      return Qt::black;
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
  }
  double penWidth() const;
  QPen qpen(double extent) const;
  QBrush qbrush() const;
  // Sets pen, brush, background and raster operation for a shape; false
  // when the current mix mode draws nothing.
  bool prepareShape(bool usePen, bool useBrush, double extent);
  void applyClip();
  void setComposition(QPainter::CompositionMode mode) {
    // In Qt's enumeration the raster operations follow the blending modes, so one comparison tells
    // them apart. A paint engine without raster operations gets plain painting instead.
    if (rasterOps_ || mode < QPainter::RasterOp_SourceOrDestination)
      p_.setCompositionMode(mode);
    else
      p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }

  // --- records
  void dispatch(const RecordView &r);
  bool createObject(Object obj);
  // Gives null for an index past the table and for a deleted slot. The pointer must not be kept
  // across createObject(), which can move the table's storage.
  Object *object(uint16_t index) {
    if (index >= objects_.size() || std::holds_alternative<std::monostate>(objects_[index]))
      return nullptr;
    return &objects_[index];
  }
  void setExtent(QSize &ext, int w, int h);
  // How far inside a shape's box the pen's centre line runs: a one-pixel pen
  // covers the box's last inner pixels, an inside-frame pen stays within the
  // box, other wide pens are centred on that one-pixel outline.
  double penInset(double width) const {
    // The whole stroke stays inside the box: a pen 6 wide runs 3 inside the edge.
    if (dc_.pen.style == PS_INSIDEFRAME)
      return width / 2;
    // With a width of 1, a box from 10 to 20 gets its lines centred at 10.5 and 19.5, which covers
    // pixels 10 and 19 exactly.
    return int(width) % 2 ? 0.5 : 0.0;  // keeps the centred outline on whole pixels
  }
  void drawRectangle(const QRectF &r);
  void drawEllipse(const QRectF &r);
  void drawPath(const QPainterPath &path, bool fill);
  void drawArcLike(const RecordView &r, int kind);
  void drawPolyline(const QPolygonF &poly);
  // Each returns false when it left the record undone (skipped or stopped).
  bool drawText(QPoint at, bool useCurrent, const QByteArray &text, const std::vector<int> &dx,
                uint16_t options, const QRect *logicalRect);
  void patBlt(const QRectF &device, uint32_t rop, const QBrush &brush);
  // Fills the connected area around `at` with the brush, reading the target
  // back; only an image target can be read, so false for any other device.
  bool floodFill(QPointF at, QRgb colour, bool surface);
  bool stretchDib(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  const uint8_t *dib, size_t size, bool palColors, uint32_t rop, int rows = 0);
  bool stretchBitmap16(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                       const uint8_t *bitmap, size_t size, uint32_t rop);
  bool blit(QImage image, bool topDown, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
            uint32_t rop);
  QRegion regionToDevice(const Region &rg);
  bool readRegion(const RecordView &r, Region &out) const;

  const Metafile &mf_;
  QPainter &p_;
  const PlayOptions &opt_;
  PlayResult result_;
  // Units used so far in this play; charge() compares it with the limit.
  uint64_t work_ = 0;
  DcState dc_;
  std::vector<DcState> saved_;
  // Indexed by the object numbers in the records. Deleting empties a slot without removing it, so
  // the numbers of the other objects stay valid.
  std::vector<Object> objects_;
  std::set<size_t> freeSlots_;  // deleted slots below objects_.size()
  // The painter's world transform when the play began. Coordinates from map() still pass through
  // it, so costs, flood fills and rotated text must take it into account.
  QTransform base_;
  QRectF deviceRect_;
  QSizeF dpi_{96, 96};
  bool rasterOps_ = false;
  bool initialClipping_ = false;
  // The caller's own clip, kept because applyClip() has to start from it again at every change.
  QPainterPath initialClip_;
  bool canDrawText_ = false;
  // Holds just the last font used. The pixel height and horizontal scale are part of the key
  // because makeFont() derives size and stretch from them.
  struct FontCache {
    Font font;
    double pixels, sx;
    QFont qfont;
  };
  std::optional<FontCache> fontCache_;
  static QFont makeFont(const Font &f, double pixels, double sx);
  // Set when an object found no room in the table; run() then reads no further record.
  bool stop_ = false;
};

// Gives painter units per logical unit. In the fixed modes y grows upward, so its factor is
// negative; at 96 dpi MM_TWIPS gives 96 / 1440, or 15 twips to a pixel.
QPointF Player::scale() const {
  switch (dc_.mapMode) {
  case MM_LOMETRIC: return {dpi_.width() / 254.0, -dpi_.height() / 254.0};
  case MM_HIMETRIC: return {dpi_.width() / 2540.0, -dpi_.height() / 2540.0};
  case MM_LOENGLISH: return {dpi_.width() / 100.0, -dpi_.height() / 100.0};
  case MM_HIENGLISH: return {dpi_.width() / 1000.0, -dpi_.height() / 1000.0};
  case MM_TWIPS: return {dpi_.width() / 1440.0, -dpi_.height() / 1440.0};
  case MM_ISOTROPIC:
  case MM_ANISOTROPIC: {
    // The window extent is never 0 here, since both run() and setExtent() refuse such a value.
    double sx = double(dc_.viewportExt.width()) / dc_.windowExt.width();
    double sy = double(dc_.viewportExt.height()) / dc_.windowExt.height();
    // Both axes take the smaller magnitude and each keeps its own direction: factors 2 and -0.5
    // become 0.5 and -0.5.
    if (dc_.mapMode == MM_ISOTROPIC) {
      const double m = std::min(std::fabs(sx), std::fabs(sy));
      sx = std::copysign(m, sx);
      sy = std::copysign(m, sy);
    }
    return {sx, sy};
  }
  default: return {1, 1};
  }
}

double Player::penWidth() const {
  if (dc_.pen.width <= 0)
    return 0;  // cosmetic: one device pixel
  // The horizontal scale decides the width for strokes in every direction. A pen 3 wide at scale
  // 0.1 would round to 0, so it is raised to 1.
  const double w = std::fabs(dc_.pen.width * scale().x());
  return std::clamp(std::round(w), 1.0, kMaxPenWidth);
}

QPen Player::qpen(double extent) const {
  if (dc_.pen.style == PS_NULL)
    return Qt::NoPen;
  const double w = penWidth();
  QColor c = color(dc_.pen.color);
  // These two modes work by replacing the colour and need no raster operation, so they also hold
  // on engines that have none.
  if (dc_.rop2 == R2_BLACK)
    c = Qt::black;
  else if (dc_.rop2 == R2_WHITE)
    c = Qt::white;
  QPen pen(c, w);
  pen.setCapStyle(w <= 1 ? Qt::FlatCap : Qt::RoundCap);
  pen.setJoinStyle(w <= 1 ? Qt::MiterJoin : Qt::RoundJoin);
  // Styled pens exist only one pixel wide; wider ones are drawn solid.
  if (w <= 1 && extent <= kDashLimit) {
    switch (dc_.pen.style) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
    }
  }
  return pen;
}

QBrush Player::qbrush() const {
  const Brush &b = dc_.brush;
  QColor c = color(b.color);
  switch (b.style) {
  case BS_NULL: return Qt::NoBrush;
  case BS_HATCHED: {
    static constexpr Qt::BrushStyle kHatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // A hatch number beyond the table paints solid in the brush colour.
    return QBrush(c, b.hatch < 6 ? kHatch[b.hatch] : Qt::SolidPattern);
  }
  case BS_PATTERN:
  case BS_DIBPATTERN:
  case BS_DIBPATTERNPT:
    if (!b.pattern.isNull())
      return QBrush(b.pattern);
    return QBrush(Qt::black);
  default: return QBrush(c);
  }
}

// Callers must draw nothing when this returns false. The pen and brush it sets can be read back
// from the painter, as drawRectangle() and drawEllipse() do.
bool Player::prepareShape(bool usePen, bool useBrush, double extent) {
  if (dc_.rop2 == R2_NOP)
    return false;
  p_.setPen(usePen ? qpen(extent) : QPen(Qt::NoPen));
  QBrush brush = useBrush ? qbrush() : QBrush(Qt::NoBrush);
  // A null brush stays null, so an unfilled shape is not filled by the black and white modes.
  if (useBrush && (dc_.rop2 == R2_BLACK || dc_.rop2 == R2_WHITE) && brush.style() != Qt::NoBrush)
    brush = QBrush(dc_.rop2 == R2_BLACK ? Qt::black : Qt::white);
  p_.setBrush(brush);
  // With an opaque background Qt paints the gaps of hatches and dashed lines in this colour.
  p_.setBackground(color(dc_.bkColor));
  p_.setBackgroundMode(dc_.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (dc_.rop2) {
  case R2_NOTCOPYPEN: mode = QPainter::RasterOp_NotSource; break;
  case R2_NOT: mode = QPainter::RasterOp_NotDestination; break;
  case R2_XORPEN: mode = QPainter::RasterOp_SourceXorDestination; break;
  case R2_NOTXORPEN: mode = QPainter::RasterOp_NotSourceXorDestination; break;
  case R2_MASKPEN: mode = QPainter::RasterOp_SourceAndDestination; break;
  case R2_MERGEPEN: mode = QPainter::RasterOp_SourceOrDestination; break;
  case R2_NOTMASKPEN: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
  case R2_NOTMERGEPEN: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
  case R2_MASKPENNOT: mode = QPainter::RasterOp_SourceAndNotDestination; break;
  case R2_MASKNOTPEN: mode = QPainter::RasterOp_NotSourceAndDestination; break;
  case R2_MERGEPENNOT: mode = QPainter::RasterOp_SourceOrNotDestination; break;
  case R2_MERGENOTPEN: mode = QPainter::RasterOp_NotSourceOrDestination; break;
  // R2_COPYPEN and the two colour-replacing modes paint normally.
  default: break;
  }
  setComposition(mode);
  return true;
}

// Rebuilds the clip from the caller's one, because clips set on a painter with IntersectClip
// accumulate and could not be widened again. It must run after each change of dc_.clip, including
// a restored state.
void Player::applyClip() {
  if (initialClipping_)
    p_.setClipPath(initialClip_, Qt::ReplaceClip);
  else
    p_.setClipping(false);
  if (dc_.clip)
    p_.setClipRegion(*dc_.clip, initialClipping_ ? Qt::IntersectClip : Qt::ReplaceClip);
}

bool Player::createObject(Object obj) {
  // After slots 0, 1 and 2 are made and 1 is deleted, the next object takes slot 1 and the one
  // after it slot 3. The header's count limits the table's growth.
  const size_t capacity = mf_.header().numberOfObjects;
  if (!freeSlots_.empty()) {  // the lowest free slot, as the metafile's indices expect
    objects_[*freeSlots_.begin()] = std::move(obj);
    freeSlots_.erase(freeSlots_.begin());
    return true;
  }
  if (objects_.size() < capacity) {
    objects_.push_back(std::move(obj));
    return true;
  }
  // Dropping one object would shift the numbers that later records rely on, so the play ends here
  // instead of going on.
  fail(PlayStatus::ObjectTableFull,
       QStringLiteral("The metafile creates more objects than its header's table of %1 holds.").arg(capacity));
  stop_ = true;
  return false;
}

void Player::setExtent(QSize &ext, int w, int h) {
  // Only the scaled modes have settable extents; a zero extent is refused.
  if (dc_.mapMode != MM_ISOTROPIC && dc_.mapMode != MM_ANISOTROPIC)
    return;
  if (w == 0 || h == 0)
    return;
  ext = QSize(w, h);
}

void Player::drawRectangle(const QRectF &r) {
  if (r.isEmpty() || !chargeArea(r))
    return;
  // The perimeter is the length of the stroke, which decides whether a styled pen may be dashed.
  const double extent = 2 * (r.width() + r.height());
  if (!prepareShape(true, true, extent))
    return;
  // Fill and outline are drawn in two steps, because the fill covers the full box while the
  // outline runs inset. Both tools are fetched first, since the calls below replace them on the
  // painter.
  const QPen pen = p_.pen();
  const QBrush brush = p_.brush();
  if (brush.style() != Qt::NoBrush) {
    p_.setPen(Qt::NoPen);
    p_.drawRect(r);
  }
  if (pen.style() != Qt::NoPen) {
    const double w = std::max(1.0, pen.widthF());
    const double inset = penInset(w);
    p_.setPen(pen);
    p_.setBrush(Qt::NoBrush);
    // A box too thin for an inset outline is filled in the pen's colour over the area the stroke
    // would cover. For a box and pen both 1 wide, the inset is 0.5 and the adjustment 0, so the
    // box itself is filled.
    if (r.width() <= 2 * inset || r.height() <= 2 * inset)
      p_.fillRect(r.adjusted(inset - w / 2, inset - w / 2, w / 2 - inset, w / 2 - inset), pen.color());
    else
      p_.drawRect(r.adjusted(inset, inset, -inset, -inset));
  }
}

void Player::drawEllipse(const QRectF &r) {
  if (r.isEmpty() || !chargeArea(r))
    return;
  // Four times width plus height is a generous bound for the outline's length.
  if (!prepareShape(true, true, 4 * (r.width() + r.height())))
    return;
  const double inset = p_.pen().style() == Qt::NoPen ? 0 : penInset(std::max(1.0, p_.pen().widthF()));
  // In a very small box the inset can use up the whole size; the full box is then used so that
  // something is still drawn.
  QRectF inner = r.adjusted(inset, inset, -inset, -inset);
  if (inner.isEmpty())
    inner = r;
  p_.drawEllipse(inner);
}

void Player::drawPath(const QPainterPath &path, bool fill) {
  const QRectF bounds = path.boundingRect();
  // The margin of 1 gives a level or upright line some area to be charged for.
  if (!chargeArea(bounds.adjusted(-1, -1, 1, 1)))
    return;
  if (!prepareShape(true, fill, 4 * (bounds.width() + bounds.height())))
    return;
  p_.drawPath(path);
}

void Player::drawPolyline(const QPolygonF &poly) {
  if (poly.size() < 2)
    return;
  const QRectF b = poly.boundingRect();
  if (!chargeArea(b.adjusted(-1, -1, 1, 1)))
    return;
  double length = 0;
  // Adds the horizontal and vertical distance of each segment, which is no less than its true
  // length and takes no square root.
  for (qsizetype i = 1; i < poly.size(); ++i)
    length += std::fabs(poly[i].x() - poly[i - 1].x()) + std::fabs(poly[i].y() - poly[i - 1].y());
  if (!prepareShape(true, false, length))
    return;
  p_.drawPolyline(poly);
}

void Player::drawArcLike(const RecordView &r, int kind) {
  // kind 0 arc, 1 pie, 2 chord
  if (r.words() < 8)
    return unsupported(r.function());
  // Parameters are stored last argument first: the end point, the start point, then bottom, right,
  // top and left, with y before x.
  const QPointF end = map(r.s16(1), r.s16(0));
  const QPointF start = map(r.s16(3), r.s16(2));
  const QRectF box = mapRect(r.s16(7), r.s16(6), r.s16(5), r.s16(4));
  if (box.isEmpty())
    return;
  const QPointF c = box.center();
  const double rx = box.width() / 2, ry = box.height() / 2;
  // Dividing by the radii gives the angle on the ellipse's parameter circle, which is what arcTo()
  // takes. The y difference is negated because painter y grows downward while angles run
  // counter-clockwise.
  auto angle = [&](QPointF pt) {
    return std::atan2(-(pt.y() - c.y()) / ry, (pt.x() - c.x()) / rx) * 180.0 / M_PI;
  };
  const double a0 = angle(start);
  double span = angle(end) - a0;
  // Brings the sweep above 0 and up to 360 degrees. From 170 to -170 the difference of -340
  // becomes 20, and equal start and end points give a full ellipse.
  while (span <= 0)
    span += 360;
  while (span > 360)
    span -= 360;
  QPainterPath path;
  if (kind == 1) {
    path.moveTo(c);
    path.arcTo(box, a0, span);
    path.closeSubpath();
  } else {
    // Starting on the curve keeps arcTo() from adding a line from the origin; a chord is then
    // closed by a straight line.
    path.arcMoveTo(box, a0);
    path.arcTo(box, a0, span);
    if (kind == 2)
      path.closeSubpath();
  }
  drawPath(path, kind != 0);
  ++result_.recordsPlayed;
}

// Takes a rectangle already in painter coordinates. The byte in bits 16 to 23 of rop selects the
// operation, and codes without a case of their own paint the brush normally.
void Player::patBlt(const QRectF &device, uint32_t rop, const QBrush &brush) {
  if (device.isEmpty() || !chargeArea(device))
    return;
  const uint8_t code = uint8_t((rop >> 16) & 0xFF);
  p_.setPen(Qt::NoPen);
  p_.setBackground(color(dc_.bkColor));
  p_.setBackgroundMode(Qt::OpaqueMode);
  switch (code) {
  case 0x00:
    // Black and white replace the target, whatever brush is selected.
    p_.setCompositionMode(QPainter::CompositionMode_Source);
    p_.fillRect(device, Qt::black);
    break;
  case 0xFF:
    p_.setCompositionMode(QPainter::CompositionMode_Source);
    p_.fillRect(device, Qt::white);
    break;
  case 0x55:
    // Inverting needs raster operations; without them the target is left as it is, since a plain
    // fill would cover it.
    if (rasterOps_) {
      p_.setCompositionMode(QPainter::RasterOp_NotDestination);
      p_.fillRect(device, Qt::black);
    }
    break;
  case 0x5A:
    setComposition(QPainter::RasterOp_SourceXorDestination);
    p_.fillRect(device, brush);
    break;
  case 0xAA:  // destination unchanged
    break;
  default:
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.fillRect(device, brush);
    break;
  }
}

bool Player::stretchDib(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                        const uint8_t *dib, size_t size, bool palColors, uint32_t rop, int rows) {
  // The far corner is added up in double and mapped as a point, so a negative size simply swaps
  // the corners.
  const QRectF dest = rectFromCorners(map(dx, dy), map(double(dx) + dw, double(dy) + dh));
  const uint8_t code = uint8_t((rop >> 16) & 0xFF);
  // The code is a truth table in which the source is bit 2 of the index, so comparing entries two
  // apart shows whether the source matters. For 0xCC the halves are 0x33 and 0x00, which differ;
  // for 0xF0 both are 0x30, so no bitmap is needed.
  const bool usesSource = ((code >> 2) & 0x33) != (code & 0x33);
  if (!usesSource || !dib) {
    patBlt(dest, rop, qbrush());
    return true;
  }
  int64_t pixels = 0;
  detail::DibLimits limits;
  limits.maxPixels = opt_.limits.maxBitmapPixels;
  // A bitmap with its own colours decodes the same at every play: it is
  // decoded once and kept with the metafile. One that indexes the current
  // palette depends on the play and is decoded each time.
  const auto *base = reinterpret_cast<const uint8_t *>(mf_.bytes().constData());
  // The cache key is an offset into the metafile's bytes, so the bitmap has to lie wholly inside
  // them.
  const bool cacheable = !palColors && dib >= base && dib + size <= base + mf_.bytes().size();
  const size_t offset = cacheable ? size_t(dib - base) : 0;
  QImage image = cacheable ? mf_.bitmapCache().find(offset, size, rows) : QImage();
  if (!image.isNull()) {
    // A kept picture is charged the same pixels as a fresh decode. Otherwise the work limit could
    // stop a first play but not a repeated one.
    pixels = int64_t(image.width()) * image.height();
  } else {
    image = detail::decodeDib(dib, size, palColors, dc_.palette.colors, limits, &pixels, rows);
    if (cacheable && !image.isNull())
      mf_.bitmapCache().keep(offset, size, rows, image);
  }
  if (!charge(uint64_t(pixels)))
    return false;
  // An undecodable bitmap is counted as skipped here; callers add to the played count on true
  // alone.
  if (image.isNull()) {
    ++result_.recordsSkipped;
    return false;
  }
  // Bottom-up bitmaps count source rows from the bottom.
  const bool topDown = size >= 12 && detail::le32(dib) >= 40 && int32_t(detail::le32(dib + 8)) < 0;
  return blit(std::move(image), topDown, dx, dy, dw, dh, sx, sy, sw, sh, rop);
}

bool Player::stretchBitmap16(int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                             const uint8_t *bitmap, size_t size, uint32_t rop) {
  const uint8_t code = uint8_t((rop >> 16) & 0xFF);
  if (((code >> 2) & 0x33) == (code & 0x33)) {  // the bitmap plays no part
    patBlt(rectFromCorners(map(dx, dy), map(double(dx) + dw, double(dy) + dh)), rop, qbrush());
    return true;
  }
  int64_t pixels = 0;
  detail::DibLimits limits;
  limits.maxPixels = opt_.limits.maxBitmapPixels;
  // Monochrome bits take the text and background colours in force at this record, so the result
  // depends on the play and is not put in the cache.
  QImage image = detail::decodeBitmap16(bitmap, size, color(dc_.textColor).rgb(), color(dc_.bkColor).rgb(),
                                        limits, &pixels);
  if (!charge(uint64_t(pixels)))
    return false;
  if (image.isNull()) {
    ++result_.recordsSkipped;
    return false;
  }
  return blit(std::move(image), true, dx, dy, dw, dh, sx, sy, sw, sh, rop);
}

bool Player::blit(QImage image, bool topDown, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  uint32_t rop) {
  const QRectF dest = rectFromCorners(map(dx, dy), map(double(dx) + dw, double(dy) + dh));
  const uint8_t code = uint8_t((rop >> 16) & 0xFF);
  const QPointF d0 = map(dx, dy), d1 = map(double(dx) + dw, double(dy) + dh);
  // The picture is flipped when exactly one of the two sides runs backwards; if destination and
  // source both do, the flips cancel out.
  const bool mirrorX = ((d1.x() - d0.x()) < 0) != (sw < 0);
  const bool mirrorY = ((d1.y() - d0.y()) < 0) != (sh < 0);
  // A negative extent counts back from the start: sx = 10 with sw = -4 covers columns 6 to 9.
  int srcX = sw < 0 ? sx + sw : sx;
  int srcW = std::abs(sw);
  int srcH = std::abs(sh);
  int srcY = sh < 0 ? sy + sh : sy;
  // Converts a row counted from the bottom to one from the top: in an image 100 high, srcY = 10
  // with 20 rows starts at row 100 - 10 - 20 = 70.
  if (!topDown)
    srcY = image.height() - srcY - srcH;
  QRect src = QRect(srcX, srcY, srcW, srcH).intersected(image.rect());
  // Having nothing to show counts as done, so the record is still counted as played.
  if (src.isEmpty() || dest.isEmpty())
    return true;
  if (!chargeArea(dest))
    return false;
  // Using the whole picture avoids a pixel copy. The move is allowed because image is not read
  // after this line.
  QImage piece = src == image.rect() ? std::move(image) : image.copy(src);
  if (mirrorX || mirrorY)
    piece = piece.mirrored(mirrorX, mirrorY);
  QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
  switch (code) {
  case 0xEE: mode = QPainter::RasterOp_SourceOrDestination; break;
  case 0x88: mode = QPainter::RasterOp_SourceAndDestination; break;
  case 0x66: mode = QPainter::RasterOp_SourceXorDestination; break;
  case 0x33: mode = QPainter::RasterOp_NotSource; break;
  case 0x44: mode = QPainter::RasterOp_SourceAndNotDestination; break;
  case 0x11: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
  case 0xBB: mode = QPainter::RasterOp_NotSourceOrDestination; break;
  default: break;
  }
  // Both fallbacks paint the picture over the target. Decoded pictures are opaque RGB32, so for a
  // plain copy this stands in for replacing.
  if (!rasterOps_ && mode >= QPainter::RasterOp_SourceOrDestination)
    mode = QPainter::CompositionMode_SourceOver;
  if (!rasterOps_ && mode == QPainter::CompositionMode_Source)
    mode = QPainter::CompositionMode_SourceOver;
  p_.setCompositionMode(mode);
  // Smoothing is turned on for HALFTONE stretching alone, and off again below so that it does not
  // carry over to later drawing.
  p_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.stretchMode == HALFTONE);
  p_.drawImage(dest, piece);
  p_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  return true;
}

bool Player::floodFill(QPointF at, QRgb colour, bool surface) {
  auto *image = dynamic_cast<QImage *>(p_.device());
  // The pixels are read as 32-bit values below, so other image formats are refused.
  if (!image || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32 &&
                 image->format() != QImage::Format_ARGB32_Premultiplied))
    return false;
  // The image is addressed in device pixels, so the caller's transform is applied to the mapped
  // point as well.
  const QPoint seed = base_.map(at).toPoint();
  const int w = image->width(), h = image->height();
  if (!QRect(0, 0, w, h).contains(seed))
    return true;  // nothing of the device to fill
  // The mask and the final scan cover the whole image whatever area is filled, so the image's size
  // is charged: 800 x 600 costs 60001 units.
  if (!charge(uint64_t(w) * uint64_t(h) / 8 + 1))
    return false;
  const QBrush brush = qbrush();
  if (brush.style() == Qt::NoBrush)
    return true;
  // constScanLine() reads without detaching the image being painted on. The top byte is masked off
  // so that opacity plays no part in comparing colours.
  auto pixel = [&](int x, int y) {
    return reinterpret_cast<const QRgb *>(image->constScanLine(y))[x] & 0xFFFFFF;
  };
  const QRgb target = colour & 0xFFFFFF;
  // A surface fill spreads over pixels of the given colour, a border fill over all others until it
  // meets that colour.
  auto fillable = [&](int x, int y) { return surface ? pixel(x, y) == target : pixel(x, y) != target; };
  if (!fillable(seed.x(), seed.y()))
    return true;
  // Scan-line fill into a mask, then paint the mask's runs with the brush.
  std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
  // The mask is completed before painting starts, because painting would change the very pixels
  // that fillable() reads.
  std::vector<QPoint> stack{seed};
  while (!stack.empty()) {
    const QPoint p = stack.back();
    stack.pop_back();
    int x0 = p.x(), x1 = p.x();
    const int y = p.y();
    uint8_t *row = mask.data() + size_t(y) * size_t(w);
    // The same run can be pushed from more than one neighbour; the later entries find it marked
    // and are dropped.
    if (row[x0])
      continue;
    while (x0 > 0 && !row[x0 - 1] && fillable(x0 - 1, y))
      --x0;
    while (x1 + 1 < w && !row[x1 + 1] && fillable(x1 + 1, y))
      ++x1;
    std::fill(row + x0, row + x1 + 1, uint8_t(1));
    for (int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= h)
        continue;
      const uint8_t *nrow = mask.data() + size_t(ny) * size_t(w);
      bool inRun = false;
      // One seed is pushed for each unbroken open stretch: open, open, closed, open gives two. The
      // seed's own turn then widens it to both sides.
      for (int x = x0; x <= x1; ++x) {
        const bool open = !nrow[x] && fillable(x, ny);
        if (open && !inRun)
          stack.emplace_back(x, ny);
        inRun = open;
      }
    }
  }
  p_.save();
  // The mask is in device pixels, so the transform must be off while its runs are painted.
  // restore() brings it back along with the other painter settings.
  p_.resetTransform();
  p_.setPen(Qt::NoPen);
  p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p_.setBackground(color(dc_.bkColor));
  p_.setBackgroundMode(dc_.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
  for (int y = 0; y < h; ++y) {
    const uint8_t *row = mask.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      int end = x;
      while (end < w && row[end])
        ++end;
      p_.fillRect(QRect(x, y, end - x, 1), brush);
      x = end;
    }
  }
  p_.restore();
  return true;
}

QRegion Player::regionToDevice(const Region &rg) {
  // Building a region rectangle by rectangle costs about the square of their number.
  const uint64_t n = rg.rects.size();
  // 400 rectangles cost 1 + 160000 / 16 = 10001 units. Past the limit an empty region is returned,
  // and the failed status ends the play after the current record.
  if (!charge(1 + n * n / 16))
    return {};
  QRegion out;
  // The rectangles were built from corner points, so right() and bottom() return the stored
  // exclusive edges unchanged; width() and height() would be one too large.
  for (const QRect &r : rg.rects)
    out += deviceRect(r.left(), r.top(), r.right(), r.bottom());
  return out;
}

bool Player::readRegion(const RecordView &r, Region &out) const {
  // Region layout: chain, type, count (2 words), size, scan count, max scan,
  // bounding box (left, top, right, bottom), then the scans.
  if (r.words() < 11)
    return false;
  const int scans = r.s16(5);
  const QRect bbox(QPoint(r.s16(7), r.s16(8)), QPoint(r.s16(9), r.s16(10)));
  size_t i = 11;
  std::vector<QRect> rects;
  bool good = scans >= 0;
  for (int s = 0; good && s < scans; ++s) {
    if (i + 3 > r.words()) {
      good = false;
      break;
    }
    const int count = r.u16(i);
    const int top = r.s16(i + 1), bottom = r.s16(i + 2);
    // count is the number of x values, two to a rectangle, so it must be even. The values and the
    // word after them must lie inside the record.
    if (count % 2 || i + 3 + size_t(count) + 1 > r.words()) {
      good = false;
      break;
    }
    for (int k = 0; k < count; k += 2) {
      // Going past the limit marks the scans as unusable, and the bounding box takes their place.
      if (int(rects.size()) >= kMaxRegionRects) {
        good = false;
        break;
      }
      rects.emplace_back(QPoint(r.s16(i + 3 + k), top), QPoint(r.s16(i + 4 + k), bottom));
    }
    // Steps over count, top, bottom, the x values and the closing word: a scan with 4 values takes
    // 8 words.
    i += 3 + size_t(count) + 1;
  }
  // Unusable or absent scans leave the bounding box as the region; false is returned just when the
  // record is too short to hold one.
  if (good && scans > 0)
    out.rects = std::move(rects);
  else
    out.rects = {bbox};
  return true;
}

QFont Player::makeFont(const Font &f, double pixels, double sx) {
  QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
  font.setStyleStrategy(QFont::PreferDefault);
  font.setPixelSize(std::max(1, int(std::lround(pixels))));
  // The size must be settled before the width below, because the average character width is
  // measured at that size.
  if (f.height > 0) {
    // A positive height is the character cell, not the em height.
    const double cell = QFontMetricsF(font).height();
    // Shrinks or enlarges the size by the ratio of wanted to measured cell: if 24 pixels give a
    // cell of 30, the size becomes 24 * 24 / 30 = 19.2, rounded to 19.
    if (cell > 0)
      font.setPixelSize(std::max(1, int(std::lround(pixels * pixels / cell))));
  }
  if (f.width != 0) {
    const double avg = QFontMetricsF(font).averageCharWidth();
    // The stretch is a percentage: a wanted average of 6 pixels where the font has 8 gives 75. The
    // clamp keeps to the range Qt accepts.
    if (avg > 0)
      font.setStretch(std::clamp(int(std::lround(100.0 * std::fabs(f.width * sx) / avg)), 1, 4000));
  }
  // A weight of 0 leaves the choice open and is taken as 400.
  font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  return font;
}

bool Player::drawText(QPoint at, bool useCurrent, const QByteArray &bytes, const std::vector<int> &dx,
                      uint16_t options, const QRect *logicalRect) {
  // Each byte becomes exactly one character, so the entries of dx line up with the characters by
  // index.
  const QString text = detail::fromCp1252(bytes.constData(), bytes.size());
  if (!charge(1 + uint64_t(text.size())))
    return false;
  const QPointF s = scale();
  QRectF optRect;
  if (logicalRect)
    optRect = mapRect(logicalRect->left(), logicalRect->top(), logicalRect->right(), logicalRect->bottom());
  // The opaque rectangle is painted before the tests below, so it shows even with an empty text or
  // when no text can be drawn.
  if ((options & ETO_OPAQUE) && logicalRect && !optRect.isEmpty() && chargeArea(optRect)) {
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.fillRect(optRect, color(dc_.bkColor));
  }
  if (text.isEmpty())
    return true;
  if (!canDrawText_) {
    ++result_.recordsSkipped;
    return false;
  }

  const Font &f = dc_.font;
  const double sy = std::fabs(s.y()), sx = std::fabs(s.x());
  // A font height of 0 means a default size, here 16 pixels.
  double pixels = f.height == 0 ? 16.0 : std::fabs(f.height * sy);
  // Large glyphs are outlined one by one, whether they land on the device or not.
  if (!charge(uint64_t(text.size()) * (1 + uint64_t(std::min(pixels, kMaxFontPixels) / 16))))
    return false;
  pixels = std::clamp(pixels, 1.0, kMaxFontPixels);
  // Building a font involves measuring it, so it is redone when the font, its size or the
  // horizontal scale changes.
  if (!fontCache_ || fontCache_->font != f || fontCache_->pixels != pixels || fontCache_->sx != sx)
    fontCache_ = FontCache{f, pixels, sx, makeFont(f, pixels, sx)};
  const QFont &font = fontCache_->qfont;
  const QFontMetricsF fm(font);


  std::vector<double> advances;
  double width = 0;
  if (!dx.empty()) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      // Stored advances are logical and are scaled to painter units without their sign; characters
      // beyond the end of dx use the font's own advance.
      const double a = i < qsizetype(dx.size()) ? std::fabs(dx[size_t(i)] * sx) : fm.horizontalAdvance(text[i]);
      advances.push_back(a);
      width += a;
    }
  } else {
    width = fm.horizontalAdvance(text);
  }
  width = std::min(width, kCoordLimit);

  const QPoint logical = useCurrent ? dc_.position : at;
  const QPointF origin = map(logical);
  double x0 = 0;
  // x0 is where the text starts relative to the reference point, so right alignment moves it back
  // by the full width and centring by half.
  switch (dc_.textAlign & 6) {
  case TA_RIGHT: x0 = -width; break;
  case TA_CENTER: x0 = -width / 2; break;
  default: break;
  }
  // With top alignment the baseline lies one ascent below the reference point. Bottom alignment
  // puts it one descent above.
  double baseline = fm.ascent();
  switch (dc_.textAlign & 24) {
  case TA_BASELINE: baseline = 0; break;
  case TA_BOTTOM: baseline = -fm.descent(); break;
  default: break;
  }
  const QRectF cell(x0, baseline - fm.ascent(), width, fm.ascent() + fm.descent());
  // The text is laid out around (0, 0) and then turned and moved, so it rotates about its
  // reference point. Escapement is in tenths of a degree counter-clockwise and rotate() turns
  // clockwise on a y-down device, hence the sign: 900 makes the text run upward.
  QTransform local = QTransform::fromTranslate(origin.x(), origin.y());
  if (f.escapement != 0)
    local.rotate(-f.escapement / 10.0);
  if (!chargeArea(local.mapRect(cell)))
    return false;

  p_.save();
  // The clip must be set before the transform changes, because optRect is in the unrotated painter
  // coordinates.
  if ((options & ETO_CLIPPED) && logicalRect)
    p_.setClipRect(optRect, p_.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  // The text's own placement applies first, then the transform the caller had set.
  p_.setWorldTransform(local * base_);
  p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // With ETO_OPAQUE the given rectangle already serves as the background, so the text cell is not
  // filled as well.
  if (dc_.bkMode == OPAQUE && !(options & ETO_OPAQUE))
    p_.fillRect(cell, color(dc_.bkColor));
  p_.setFont(font);
  p_.setPen(color(dc_.textColor));
  if (advances.empty()) {
    p_.drawText(QPointF(x0, baseline), text);
  } else {
    double x = x0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      // Characters are placed one at a time, since a single drawText() call would use the font's
      // advances.
      p_.drawText(QPointF(x, baseline), QString(text[i]));
      x += advances[size_t(i)];
    }
  }
  // Drops the text clip, transform, font and pen before the next record.
  p_.restore();
  if ((dc_.textAlign & TA_UPDATECP) && useCurrent && sx > 0) {
    // The position is kept in logical units, so the drawn width is divided by the scale again: 50
    // pixels at 0.5 advance it by 100. Right-aligned text moves it left, and the result stays
    // within 16 bits.
    const double advanceLogical = width / sx;
    const double nx = std::clamp(dc_.position.x() + ((dc_.textAlign & 6) == TA_RIGHT ? -advanceLogical : advanceLogical),
                                 -32768.0, 32767.0);
    dc_.position.setX(int(std::lround(nx)));
  }
  return true;
}

PlayResult Player::run() {
  // Tested before the painter is touched, so an unusable painter yields only the status.
  if (!p_.isActive() || !p_.device()) {
    fail(PlayStatus::PainterInactive, QStringLiteral("The painter is not active."));
    return result_;
  }
  // Paired with the restore() after the loop; the early breaks lead there too, so the caller gets
  // the painter's settings back.
  p_.save();
  base_ = p_.worldTransform();
  QPaintDevice *dev = p_.device();
  deviceRect_ = QRectF(0, 0, dev->width(), dev->height());
  // An explicit resolution takes priority over the device's, and values that are not positive
  // become 96. The fixed map modes divide this figure into their units.
  dpi_ = opt_.deviceDpi.value_or(QSizeF(dev->logicalDpiX() > 0 ? dev->logicalDpiX() : 96,
                                        dev->logicalDpiY() > 0 ? dev->logicalDpiY() : 96));
  if (dpi_.width() <= 0 || dpi_.height() <= 0)
    dpi_ = QSizeF(96, 96);
  rasterOps_ = p_.paintEngine() && p_.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
  initialClipping_ = p_.hasClipping();
  if (initialClipping_)
    initialClip_ = p_.clipPath();
  canDrawText_ = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
  p_.setRenderHint(QPainter::Antialiasing, opt_.antialias);
  p_.setRenderHint(QPainter::TextAntialiasing, opt_.antialias);

  const DeviceMapping &m = opt_.mapping;
  dc_.mapMode = m.mapMode;
  dc_.windowOrg = m.windowOrg;
  dc_.viewportOrg = m.viewportOrg;
  // An extent with a zero side would make scale() divide by 0 or flatten the drawing, so it is
  // replaced by 1 x 1.
  dc_.windowExt = m.windowExt.width() && m.windowExt.height() ? m.windowExt : QSize(1, 1);
  dc_.viewportExt = m.viewportExt.width() && m.viewportExt.height() ? m.viewportExt : QSize(1, 1);
  if (opt_.windowFromPlaceableBounds && mf_.isPlaceable()) {
    const PlaceableHeader &ph = *mf_.placeable();
    // The differences may be negative for mirrored bounds, which is allowed; just a zero side is
    // refused.
    const int w = ph.right - ph.left, h = ph.bottom - ph.top;
    if (w != 0 && h != 0 && (dc_.mapMode == MM_ANISOTROPIC || dc_.mapMode == MM_ISOTROPIC)) {
      dc_.windowOrg = QPoint(ph.left, ph.top);
      dc_.windowExt = QSize(w, h);
    }
  }
  // The header's count is merely a claim by the data, so no more than 64 slots are reserved ahead.
  objects_.reserve(std::min<size_t>(mf_.header().numberOfObjects, 64));

  for (size_t i = 0; i < mf_.recordCount() && !stop_; ++i) {
    // Each record costs at least one unit, so records that draw nothing also count towards the
    // limit.
    if (!charge(1))
      break;
    dispatch(mf_.record(i));
    if (result_.status != PlayStatus::Ok)
      break;
  }
  p_.restore();
  return result_;
}

// Applies one record. Parameters are mostly stored last argument first, which is why y is read
// before x throughout. need() must pass before the words it covers are read; a shorter record is
// counted as skipped and changes nothing.
void Player::dispatch(const RecordView &r) {
  const size_t n = r.words();
  auto need = [&](size_t words) {
    if (n >= words)
      return true;
    ++result_.recordsSkipped;
    return false;
  };
  auto played = [&] { ++result_.recordsPlayed; };

  switch (r.function()) {
  // ---- state
  case META_SAVEDC:
    // Each saved state is a full copy, so the depth is limited.
    if (int(saved_.size()) >= opt_.limits.maxSaveDepth) {
      ++result_.recordsSkipped;
      return;
    }
    saved_.push_back(dc_);
    return played();
  case META_RESTOREDC: {
    if (!need(1))
      return;
    const int k = r.s16(0);
    const int depth = int(saved_.size());
    // Negative values count back from the latest save, positive ones from the first. With three
    // saved, -1 gives target 2 and 1 gives target 0; 0 or anything out of range is skipped.
    int target = -1;  // new stack size
    if (k < 0 && -k <= depth)
      target = depth + k;
    else if (k > 0 && k <= depth)
      target = k - 1;
    if (target < 0) {
      ++result_.recordsSkipped;
      return;
    }
    dc_ = saved_[size_t(target)];
    // The restored entry is dropped too, along with all saved after it.
    saved_.resize(size_t(target));
    // The clip belongs to the saved state, so the painter's clip has to follow it.
    applyClip();
    return played();
  }
  case META_SETMAPMODE:
    if (!need(1))
      return;
    if (r.u16(0) < MM_TEXT || r.u16(0) > MM_ANISOTROPIC) {
      ++result_.recordsSkipped;
      return;
    }
    dc_.mapMode = r.u16(0);
    return played();
  case META_SETWINDOWORG:
    if (!need(2))
      return;
    dc_.windowOrg = QPoint(r.s16(1), r.s16(0));
    return played();
  case META_SETVIEWPORTORG:
    if (!need(2))
      return;
    dc_.viewportOrg = QPoint(r.s16(1), r.s16(0));
    return played();
  case META_SETWINDOWEXT:
    if (!need(2))
      return;
    // In a fixed map mode, or with a zero side, setExtent() leaves the extent as it is, and the
    // record still counts as played.
    setExtent(dc_.windowExt, r.s16(1), r.s16(0));
    return played();
  case META_SETVIEWPORTEXT:
    if (!need(2))
      return;
    setExtent(dc_.viewportExt, r.s16(1), r.s16(0));
    return played();
  case META_OFFSETWINDOWORG:
    if (!need(2))
      return;
    dc_.windowOrg = offsetPoint(dc_.windowOrg, r.s16(1), r.s16(0));
    return played();
  case META_OFFSETVIEWPORTORG:
    if (!need(2))
      return;
    dc_.viewportOrg = offsetPoint(dc_.viewportOrg, r.s16(1), r.s16(0));
    return played();
  case META_SCALEWINDOWEXT:
  case META_SCALEVIEWPORTEXT: {
    if (!need(4))
      return;
    const int yDen = r.s16(0), yNum = r.s16(1), xDen = r.s16(2), xNum = r.s16(3);
    if (xDen == 0 || yDen == 0) {
      ++result_.recordsSkipped;
      return;
    }
    QSize &ext = r.function() == META_SCALEWINDOWEXT ? dc_.windowExt : dc_.viewportExt;
    // Multiplies before dividing, in 64 bits, so 100 scaled by 3 / 2 gives 150. A result of 0 or
    // beyond 2^30 is refused to keep the extent a nonzero int.
    const int64_t w = int64_t(ext.width()) * xNum / xDen;
    const int64_t h = int64_t(ext.height()) * yNum / yDen;
    if (w == 0 || h == 0 || std::llabs(w) > (1 << 30) || std::llabs(h) > (1 << 30)) {
      ++result_.recordsSkipped;
      return;
    }
    setExtent(ext, int(w), int(h));
    return played();
  }
  case META_SETBKMODE:
    if (!need(1))
      return;
    dc_.bkMode = r.u16(0) == TRANSPARENT ? TRANSPARENT : OPAQUE;
    return played();
  case META_SETBKCOLOR:
    if (!need(2))
      return;
    dc_.bkColor = r.u32(0);
    return played();
  case META_SETTEXTCOLOR:
    if (!need(2))
      return;
    dc_.textColor = r.u32(0);
    return played();
  case META_SETTEXTALIGN:
    if (!need(1))
      return;
    dc_.textAlign = r.u16(0);
    return played();
  case META_SETPOLYFILLMODE:
    if (!need(1))
      return;
    dc_.polyFillMode = r.u16(0) == WINDING ? WINDING : ALTERNATE;
    return played();
  case META_SETROP2:
    if (!need(1))
      return;
    if (r.u16(0) < R2_BLACK || r.u16(0) > R2_WHITE) {
      ++result_.recordsSkipped;
      return;
    }
    dc_.rop2 = r.u16(0);
    return played();
  case META_SETSTRETCHBLTMODE:
    if (!need(1))
      return;
    dc_.stretchMode = r.u16(0);
    return played();
  case META_SETRELABS:
  case META_SETMAPPERFLAGS:
  case META_SETLAYOUT:
  case META_SETTEXTCHAREXTRA:
  case META_SETTEXTJUSTIFICATION:
  case META_REALIZEPALETTE:
  case META_ESCAPE:
    // No effect on drawing here.
    return played();

  // ---- clipping
  case META_INTERSECTCLIPRECT:
  case META_EXCLUDECLIPRECT: {
    if (!need(4))
      return;
    const QRect rect = deviceRect(r.s16(3), r.s16(2), r.s16(1), r.s16(0));
    // Without a clip there is nothing to cut from, so a region of 8388608 units each way stands
    // in. That reaches past the limit of map(), so no drawing lies outside it.
    const int big = 1 << 23;
    const QRegion current = dc_.clip.value_or(QRegion(-big, -big, 2 * big, 2 * big));
    if (!charge(1 + uint64_t(current.rectCount())))
      return;
    dc_.clip = r.function() == META_INTERSECTCLIPRECT ? current.intersected(rect) : current.subtracted(rect);
    // The simpler clip may show more than the exact one, but it keeps later clip records from
    // growing slower and slower.
    if (dc_.clip->rectCount() > kMaxRegionRects)
      dc_.clip = QRegion(dc_.clip->boundingRect());
    applyClip();
    return played();
  }
  case META_SELECTCLIPREGION: {
    if (!need(1))
      return;
    const Object *o = object(r.u16(0));
    // The region is mapped with the mapping in force now; an index that holds no region counts as
    // null.
    if (o && std::holds_alternative<Region>(*o))
      dc_.clip = regionToDevice(std::get<Region>(*o));
    else
      dc_.clip.reset();  // a null region removes clipping
    applyClip();
    return played();
  }
  case META_OFFSETCLIPRGN: {
    if (!need(2))
      return;
    if (dc_.clip) {
      // The offset is a distance, so it is scaled but the origins are left out.
      const QPointF s = scale();
      const int dx = int(std::lround(std::clamp(r.s16(1) * s.x(), -kCoordLimit, kCoordLimit)));
      const int dy = int(std::lround(std::clamp(r.s16(0) * s.y(), -kCoordLimit, kCoordLimit)));
      const QRect moved = dc_.clip->boundingRect();
      // Repeated offsets could overflow the region's int coordinates, so the result is tested in
      // 64 bits before the region is moved.
      constexpr int64_t limit = int64_t(1) << 26;
      if (std::llabs(int64_t(moved.left()) + dx) > limit || std::llabs(int64_t(moved.right()) + dx) > limit ||
          std::llabs(int64_t(moved.top()) + dy) > limit || std::llabs(int64_t(moved.bottom()) + dy) > limit)
        dc_.clip = QRegion();  // moved far off any device: nothing is visible
      else
        dc_.clip->translate(dx, dy);
      applyClip();
    }
    return played();
  }

  // ---- objects
  case META_CREATEPENINDIRECT: {
    if (!need(5))
      return;
    Pen pen;
    pen.style = r.u16(0) & 0x0F;
    pen.width = r.s16(1);
    // Word 2 is passed over: the width is stored as a point, and its y has no use.
    pen.color = r.u32(3);
    if (createObject(pen))
      played();
    return;
  }
  case META_CREATEBRUSHINDIRECT: {
    if (!need(4))
      return;
    Brush b;
    b.style = r.u16(0);
    b.color = r.u32(1);
    b.hatch = r.u16(3);
    // This record carries no image, so a pattern style would come out as plain black; solid keeps
    // the stored colour.
    if (b.style == BS_PATTERN || b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT)
      b.style = BS_SOLID;  // no pattern bitmap in this record
    if (createObject(b))
      played();
    return;
  }
  case META_CREATEFONTINDIRECT: {
    if (!need(9))
      return;
    Font f;
    f.height = r.s16(0);
    f.width = r.s16(1);
    f.escapement = r.s16(2);
    f.weight = r.s16(4);
    const uint8_t *b = r.bytesFrom(5);
    f.italic = b[0] != 0;
    f.underline = b[1] != 0;
    f.strikeOut = b[2] != 0;
    const uint8_t *face = r.bytesFrom(9);
    // The name ends at the first zero byte, after 32 bytes or at the record's end, whichever comes
    // first.
    const size_t room = std::min<size_t>(r.bytesLeftFrom(9), 32);
    size_t len = 0;
    while (len < room && face[len])
      ++len;
    f.face = detail::fromCp1252(reinterpret_cast<const char *>(face), qsizetype(len));
    if (createObject(f))
      played();
    return;
  }
  case META_CREATEPALETTE: {
    if (!need(2))
      return;
    Palette pal;
    // The stored count is cut to the entries present: 256 announced with 40 bytes of data gives
    // 10.
    const size_t count = std::min<size_t>(r.u16(1), r.bytesLeftFrom(2) / 4);
    if (!charge(count))
      return;
    const uint8_t *e = r.bytesFrom(2);
    for (size_t i = 0; i < count; ++i)
      pal.colors.push_back(qRgb(e[4 * i], e[4 * i + 1], e[4 * i + 2]));
    if (createObject(pal))
      played();
    return;
  }
  case META_DIBCREATEPATTERNBRUSH: {
    if (!need(2))
      return;
    Brush b;
    b.style = BS_DIBPATTERNPT;
    int64_t pixels = 0;
    detail::DibLimits limits;
    // Brush patterns have their own lower ceiling of 1048576 pixels, even when the play allows
    // larger bitmaps.
    limits.maxPixels = std::min<int64_t>(opt_.limits.maxBitmapPixels, 1 << 20);
    b.pattern = detail::decodeDib(r.bytesFrom(2), r.bytesLeftFrom(2), r.u16(1) == DIB_PAL_COLORS,
                                  dc_.palette.colors, limits, &pixels);
    if (!charge(uint64_t(pixels)))
      return;
    // A pattern that cannot be decoded still becomes an object, a black brush, so that later
    // objects get the slots their records expect.
    if (b.pattern.isNull())
      b.style = BS_SOLID, b.color = rgb(0, 0, 0);
    if (createObject(b))
      played();
    return;
  }
  case META_CREATEPATTERNBRUSH: {
    // A device-dependent pattern: kept as a black brush so indices stay right.
    Brush b;
    b.color = rgb(0, 0, 0);
    if (createObject(b))
      played();
    return;
  }
  case META_CREATEREGION: {
    Region rg;
    if (!readRegion(r, rg)) {
      // An unreadable region takes its slot as an empty one, for the same reason.
      rg.rects.clear();
    }
    if (!charge(rg.rects.size()))
      return;
    if (createObject(rg))
      played();
    return;
  }
  case META_SELECTOBJECT: {
    if (!need(1))
      return;
    Object *o = object(r.u16(0));
    if (!o) {
      ++result_.recordsSkipped;
      return;
    }
    if (auto *pen = std::get_if<Pen>(o))
      dc_.pen = *pen;
    else if (auto *brush = std::get_if<Brush>(o))
      dc_.brush = *brush;
    else if (auto *font = std::get_if<Font>(o))
      dc_.font = *font;
    else if (auto *rg = std::get_if<Region>(o)) {
      // Selecting a region sets the clip, mapped as it stands now; a region is not kept as a
      // current object.
      dc_.clip = regionToDevice(*rg);
      applyClip();
    } else {
      // Palettes end up here, as they have a select record of their own.
      ++result_.recordsSkipped;
      return;
    }
    return played();
  }
  case META_SELECTPALETTE: {
    if (!need(1))
      return;
    Object *o = object(r.u16(0));
    if (!o || !std::holds_alternative<Palette>(*o)) {
      ++result_.recordsSkipped;
      return;
    }
    // The colours are copied for drawing, and the slot is remembered for META_SETPALENTRIES.
    dc_.palette = std::get<Palette>(*o);
    dc_.paletteIndex = r.u16(0);
    return played();
  }
  case META_SETPALENTRIES: {
    if (!need(2))
      return;
    const size_t start = r.u16(0);
    const size_t count = std::min<size_t>(r.u16(1), r.bytesLeftFrom(2) / 4);
    Object *o = dc_.paletteIndex >= 0 ? object(uint16_t(dc_.paletteIndex)) : nullptr;
    if (!o || !std::holds_alternative<Palette>(*o)) {
      ++result_.recordsSkipped;
      return;
    }
    auto &colors = std::get<Palette>(*o).colors;
    const uint8_t *e = r.bytesFrom(2);
    // Entries past the palette's end are ignored; the palette does not grow.
    for (size_t i = 0; i < count && start + i < size_t(colors.size()); ++i)
      colors[qsizetype(start + i)] = qRgb(e[4 * i], e[4 * i + 1], e[4 * i + 2]);
    // The drawing copy is refreshed from the table, or colours looked up afterwards would still be
    // the old ones.
    dc_.palette = std::get<Palette>(*o);
    return played();
  }
  case META_DELETEOBJECT: {
    if (!need(1))
      return;
    Object *o = object(r.u16(0));
    if (!o) {
      ++result_.recordsSkipped;
      return;
    }
    *o = std::monostate{};
    // The slot goes back to createObject(), which reuses the lowest one first.
    freeSlots_.insert(r.u16(0));
    // Another palette may take this slot later, and entries set for the current one must not reach
    // it.
    if (dc_.paletteIndex == r.u16(0))
      dc_.paletteIndex = -1;
    return played();
  }

  // ---- lines and shapes
  case META_MOVETO:
    if (!need(2))
      return;
    dc_.position = QPoint(r.s16(1), r.s16(0));
    return played();
  case META_LINETO: {
    if (!need(2))
      return;
    const QPoint to(r.s16(1), r.s16(0));
    drawPolyline(QPolygonF({map(dc_.position), map(to)}));
    // Kept in logical units and updated after drawing, so the next line starts here under whatever
    // mapping applies then.
    dc_.position = to;
    return played();
  }
  case META_RECTANGLE:
    if (!need(4))
      return;
    drawRectangle(mapRect(r.s16(3), r.s16(2), r.s16(1), r.s16(0)));
    return played();
  case META_ELLIPSE:
    if (!need(4))
      return;
    drawEllipse(mapRect(r.s16(3), r.s16(2), r.s16(1), r.s16(0)));
    return played();
  case META_ROUNDRECT: {
    if (!need(6))
      return;
    const QRectF box = mapRect(r.s16(5), r.s16(4), r.s16(3), r.s16(2));
    const QPointF s = scale();
    // The record gives the corner's full width and height, hence the halving; a radius is held to
    // half the box.
    const double rx = std::min(box.width() / 2, std::fabs(r.s16(1) * s.x()) / 2);
    const double ry = std::min(box.height() / 2, std::fabs(r.s16(0) * s.y()) / 2);
    QPainterPath path;
    path.addRoundedRect(box, rx, ry);
    drawPath(path, true);
    return played();
  }
  case META_ARC: return drawArcLike(r, 0);
  case META_PIE: return drawArcLike(r, 1);
  case META_CHORD: return drawArcLike(r, 2);
  case META_POLYLINE:
  case META_POLYGON: {
    if (!need(1))
      return;
    const int count = r.s16(0);
    // One word for the count and two for each point: 3 points need 7 words.
    if (count < 0 || size_t(count) * 2 + 1 > n) {
      ++result_.recordsSkipped;
      return;
    }
    if (!charge(uint64_t(count)))
      return;
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
      poly.append(map(r.s16(1 + 2 * size_t(i)), r.s16(2 + 2 * size_t(i))));
    if (r.function() == META_POLYLINE) {
      drawPolyline(poly);
    } else if (poly.size() >= 2) {
      QPainterPath path;
      path.addPolygon(poly);
      path.closeSubpath();
      path.setFillRule(dc_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
      drawPath(path, true);
    }
    return played();
  }
  case META_POLYPOLYGON: {
    if (!need(1))
      return;
    const size_t polys = r.u16(0);
    // The list of counts must lie inside the record before it can be added up.
    if (1 + polys > n) {
      ++result_.recordsSkipped;
      return;
    }
    size_t total = 0;
    for (size_t k = 0; k < polys; ++k)
      total += r.u16(1 + k);
    // All points are checked before any is drawn: polygons of 3 and 4 points need 1 + 2 + 14 = 17
    // words.
    if (1 + polys + 2 * total > n) {
      ++result_.recordsSkipped;
      return;
    }
    if (!charge(total + polys))
      return;
    QPainterPath path;
    // All polygons go into one path, so the fill mode applies across them and an inner one can
    // form a hole.
    path.setFillRule(dc_.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    size_t at = 1 + polys;
    for (size_t k = 0; k < polys; ++k) {
      const size_t count = r.u16(1 + k);
      QPolygonF poly;
      poly.reserve(qsizetype(count));
      // at moves on even for a polygon with fewer than two points, which is read but not drawn, so
      // the next one starts at its own data.
      for (size_t i = 0; i < count; ++i, at += 2)
        poly.append(map(r.s16(at), r.s16(at + 1)));
      if (poly.size() >= 2) {
        path.addPolygon(poly);
        path.closeSubpath();
      }
    }
    if (!path.isEmpty())
      drawPath(path, true);
    return played();
  }
  case META_SETPIXEL: {
    if (!need(4))
      return;
    const QPointF pt = map(r.s16(3), r.s16(2));
    // A pixel is painted directly, without the mix mode. Rounding down selects the painter cell
    // that contains the point.
    p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p_.fillRect(QRectF(std::floor(pt.x()), std::floor(pt.y()), 1, 1), color(r.u32(0)));
    return played();
  }
  case META_FLOODFILL:
  case META_EXTFLOODFILL: {
    // FloodFill: colour, y, x (fill up to a border of that colour).
    // ExtFloodFill: mode, colour, y, x (mode 1: fill the area of that colour).
    const bool ext = r.function() == META_EXTFLOODFILL;
    if (!need(ext ? 5 : 4))
      return;
    // The extended record has its mode in the first word, which shifts the colour and point by
    // one.
    const size_t at = ext ? 1 : 0;
    const bool surface = ext && r.u16(0) == 1;
    if (floodFill(map(r.s16(at + 3), r.s16(at + 2)), color(r.u32(at)).rgb(), surface))
      played();
    else
      unsupported(r.function());
    return;
  }

  // ---- regions
  case META_FILLREGION:
  case META_PAINTREGION:
  case META_INVERTREGION: {
    if (!need(r.function() == META_FILLREGION ? 2 : 1))
      return;
    const Object *rg = object(r.u16(0));
    if (!rg || !std::holds_alternative<Region>(*rg)) {
      ++result_.recordsSkipped;
      return;
    }
    QBrush brush = qbrush();
    if (r.function() == META_FILLREGION) {
      const Object *b = object(r.u16(1));
      if (!b || !std::holds_alternative<Brush>(*b)) {
        ++result_.recordsSkipped;
        return;
      }
      // qbrush() reads the selected brush, so the given one is put in its place for the call and
      // the selection is then put back.
      const Brush saved = dc_.brush;
      dc_.brush = std::get<Brush>(*b);
      brush = qbrush();
      dc_.brush = saved;
    }
    const QRegion region = regionToDevice(std::get<Region>(*rg));
    // Each rectangle is already in painter coordinates, as patBlt() expects, and is charged
    // separately.
    for (const QRect &rect : region)
      patBlt(rect, r.function() == META_INVERTREGION ? DSTINVERT : PATCOPY, brush);
    return played();
  }
  case META_FRAMEREGION:
    return unsupported(r.function());

  // ---- text
  case META_TEXTOUT: {
    if (!need(1))
      return;
    const int count = r.s16(0);
    // The text is padded to whole words, so 5 characters take 3 words; y and x follow it.
    const size_t strWords = (size_t(std::max(count, 0)) + 1) / 2;
    if (count < 0 || 1 + strWords + 2 > n) {
      ++result_.recordsSkipped;
      return;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(r.bytesFrom(1)), count);
    const QPoint at(r.s16(2 + strWords), r.s16(1 + strWords));
    if (drawText(at, dc_.textAlign & TA_UPDATECP, bytes, {}, 0, nullptr))
      played();
    return;
  }
  case META_EXTTEXTOUT: {
    if (!need(4))
      return;
    const QPoint at(r.s16(1), r.s16(0));
    const int count = r.s16(2);
    const uint16_t options = r.u16(3);
    size_t at_word = 4;
    QRect rect;
    // The rectangle is present when either option is set, and the text then starts at word 8
    // instead of 4.
    const bool hasRect = options & (ETO_OPAQUE | ETO_CLIPPED);
    if (hasRect) {
      if (!need(8))
        return;
      rect = QRect(QPoint(r.s16(4), r.s16(5)), QPoint(r.s16(6), r.s16(7)));
      at_word = 8;
    }
    const size_t strWords = (size_t(std::max(count, 0)) + 1) / 2;
    if (count < 0 || at_word + strWords > n) {
      ++result_.recordsSkipped;
      return;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(r.bytesFrom(at_word)), count);
    std::vector<int> dx;
    // The advances are optional. They are used when there is one for each character, and otherwise
    // the font's own apply.
    if (at_word + strWords + size_t(count) <= n)
      for (int i = 0; i < count; ++i)
        dx.push_back(r.s16(at_word + strWords + size_t(i)));
    if (drawText(at, dc_.textAlign & TA_UPDATECP, bytes, dx, options, hasRect ? &rect : nullptr))
      played();
    return;
  }

  // ---- bitmaps
  case META_PATBLT:
    if (!need(6))
      return;
    // The size is added to the corner before mapping, so a negative width or height covers the
    // area on the other side of the point.
    patBlt(mapRect(r.s16(5), r.s16(4), r.s16(5) + r.s16(3), r.s16(4) + r.s16(2)), r.u32(0), qbrush());
    return played();
  case META_STRETCHDIB: {
    if (!need(11))
      return;
    if (stretchDib(r.s16(10), r.s16(9), r.s16(8), r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3),
                   r.bytesFrom(11), r.bytesLeftFrom(11), r.u16(2) == DIB_PAL_COLORS, r.u32(0)))
      played();
    return;
  }
  case META_DIBSTRETCHBLT: {
    if (!need(10))
      return;
    // With fewer than 20 words, or 40 bytes, after the fixed part there is no room for a bitmap
    // header. The destination is then taken from the record's end: x is the last word, before it
    // y, width and height.
    if (n < 10 + 20) {  // no bitmap: a pattern operation on the destination
      stretchDib(r.s16(n - 1), r.s16(n - 2), r.s16(n - 3), r.s16(n - 4), 0, 0, 0, 0, nullptr, 0, false,
                 r.u32(0));
      return played();
    }
    if (stretchDib(r.s16(9), r.s16(8), r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2),
                   r.bytesFrom(10), r.bytesLeftFrom(10), false, r.u32(0)))
      played();
    return;
  }
  case META_DIBBITBLT: {
    if (!need(8))
      return;
    // Handled as in META_DIBSTRETCHBLT, with this record's shorter fixed part.
    if (n < 8 + 20) {
      stretchDib(r.s16(n - 1), r.s16(n - 2), r.s16(n - 3), r.s16(n - 4), 0, 0, 0, 0, nullptr, 0, false,
                 r.u32(0));
      return played();
    }
    const int w = r.s16(5), h = r.s16(4);
    // The same width and height serve for destination and source, both in logical units.
    if (stretchDib(r.s16(7), r.s16(6), w, h, r.s16(3), r.s16(2), w, h, r.bytesFrom(8), r.bytesLeftFrom(8),
                   false, r.u32(0)))
      played();
    return;
  }
  case META_SETDIBTODEV: {
    if (!need(9))
      return;
    const int scanCount = r.u16(1), startScan = r.u16(2);
    const int ySrc = r.s16(3), xSrc = r.s16(4), h = r.s16(5), w = r.s16(6);
    const int yDst = r.s16(7), xDst = r.s16(8);
    // The bitmap is copied one source pixel to one device pixel.
    const QPointF s = scale();
    // The size is converted back to logical units so that mapping returns it to w pixels: at scale
    // 0.5, 100 pixels become 200 units. The scale's sign goes into the destination below, so a
    // flipped axis does not mirror the picture.
    const double lw = s.x() != 0 ? w / std::fabs(s.x()) : w;
    const double lh = s.y() != 0 ? h / std::fabs(s.y()) : h;
    const int dw = int(std::lround(std::clamp(lw, -32768.0, 32767.0)));
    const int dh = int(std::lround(std::clamp(lh, -32768.0, 32767.0)));
    // The data starts at scan startScan, so the source row is counted from there, and scanCount
    // tells the decoder how many rows to expect.
    if (stretchDib(xDst, yDst, s.x() < 0 ? -dw : dw, s.y() < 0 ? -dh : dh, xSrc, ySrc - startScan, w, h,
                   r.bytesFrom(9), r.bytesLeftFrom(9), r.u16(0) == DIB_PAL_COLORS, SRCCOPY, scanCount))
      played();
    return;
  }
  case META_BITBLT:
  case META_STRETCHBLT: {
    // With a device-dependent bitmap (type, width, height, bytes per row,
    // planes, bits per pixel, then the rows), or without one as a pattern
    // operation on the destination.
    const bool stretch = r.function() == META_STRETCHBLT;
    const size_t fixed = stretch ? 10 : 8;
    if (n < fixed)
      return unsupported(r.function());
    // The bitmap's own header takes 5 words; with less than that after the fixed part, the record
    // is a pattern operation with its destination in the last four words.
    if (n < fixed + 5) {
      patBlt(mapRect(r.s16(n - 1), r.s16(n - 2), r.s16(n - 1) + r.s16(n - 3), r.s16(n - 2) + r.s16(n - 4)),
             r.u32(0), qbrush());
      return played();
    }
    bool done;
    // The plain blit has no separate source size and passes its destination size twice.
    if (stretch)
      done = stretchBitmap16(r.s16(9), r.s16(8), r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2),
                             r.bytesFrom(10), r.bytesLeftFrom(10), r.u32(0));
    else
      done = stretchBitmap16(r.s16(7), r.s16(6), r.s16(5), r.s16(4), r.s16(3), r.s16(2), r.s16(5), r.s16(4),
                             r.bytesFrom(8), r.bytesLeftFrom(8), r.u32(0));
    if (done)
      played();
    return;
  }
  default:
    // Unknown functions are counted and listed, and the play goes on with the next record.
    return unsupported(r.function());
  }
}

}  // namespace

// A new Player for each call keeps one play's state out of the next; just the decoded bitmaps stay
// with the metafile.
PlayResult play(const Metafile &metafile, QPainter &painter, const PlayOptions &options) {
  Player player(metafile, painter, options);
  return player.run();
}

}  // namespace gdi
