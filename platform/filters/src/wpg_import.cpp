// The drawing interface onto the metafile writer. Positions arrive in inches;
// the metafile's window is the page in units small enough for 16-bit
// coordinates.
#include <zev/filters/wpg_import.h>

#include <gdi/writer.h>
#include <libwpg/libwpg.h>
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>

#include <QImage>
#include <QPointF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zev::filters {

namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

// The number comes back exactly as stored, without looking at its unit, so callers must know what
// they ask for. An absent property gives the fallback, which lets drawPath pass the current
// position as the default.
double num(const RVNGPropertyList &p, const char *name, double fallback = 0) {
  const librevenge::RVNGProperty *v = p[name];
  return v ? v->getDouble() : fallback;
}
std::string str(const RVNGPropertyList &p, const char *name) {
  const librevenge::RVNGProperty *v = p[name];
  return v ? std::string(v->getStr().cstr()) : std::string();
}
// Accepts exactly seven characters, a # and six hex digits; anything else gives nullopt, so each
// caller picks its own default. "#ff8000" parses to 0xFF8000 and splits into 255, 128, 0.
std::optional<gdi::ColorRef> colour(const std::string &text) {
  if (text.size() != 7 || text[0] != '#')
    return std::nullopt;
  bool ok = false;
  const unsigned v = QString::fromStdString(text.substr(1)).toUInt(&ok, 16);
  if (!ok)
    return std::nullopt;
  return gdi::rgb(int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF));
}

// Turns the parser's callbacks into metafile records. startPage fixes the scale and must come
// before any drawing; setStyle and openSpan store state that later shapes and texts read; endPage
// finishes the writer into result_. Without a finished first page, result() stays empty.
class MetafileDrawing final : public librevenge::RVNGDrawingInterface {
public:
  QByteArray result() const { return result_; }

  void startDocument(const RVNGPropertyList &) override {}
  void endDocument() override {}
  void setDocumentMetaData(const RVNGPropertyList &) override {}
  void defineEmbeddedFont(const RVNGPropertyList &) override {}
  void startPage(const RVNGPropertyList &p) override {
    ++pages_;
    if (pages_ > 1)
      return;  // the first page is the picture
    pageW_ = std::clamp(num(p, "svg:width", 8.5), 0.01, 1000.0);
    pageH_ = std::clamp(num(p, "svg:height", 11.0), 0.01, 1000.0);
    // 1440 units per inch unless the longer side would then pass 32000. A page of 8.5 x 11 keeps
    // 1440 and gets a window of 12240 x 15840; one 40 inches long drops to 800 per inch, so that
    // its long side is 32000.
    unitsPerInch_ = std::min(1440.0, 32000.0 / std::max(pageW_, pageH_));
    out_.setMapMode(gdi::MM_ANISOTROPIC);
    out_.setWindowOrg(0, 0);
    out_.setWindowExt(int(std::lround(pageW_ * unitsPerInch_)), int(std::lround(pageH_ * unitsPerInch_)));
    out_.setBkMode(gdi::TRANSPARENT);
    out_.setPolyFillMode(gdi::ALTERNATE);
  }
  void endPage() override {
    // Later pages add nothing, and a result that is already there keeps the writer from being
    // finished twice.
    if (pages_ != 1 || !result_.isEmpty())
      return;
    gdi::PlaceableBounds bounds;
    bounds.box = QRect(0, 0, int(std::lround(pageW_ * unitsPerInch_)), int(std::lround(pageH_ * unitsPerInch_)));
    // The scale lies between 32 (a 1000 inch side) and 1440, so the rounded value fits the 16-bit
    // header field.
    bounds.unitsPerInch = static_cast<uint16_t>(std::lround(unitsPerInch_));
    result_ = out_.finish(bounds);
  }
  void startMasterPage(const RVNGPropertyList &) override {}
  void endMasterPage() override {}

  // Each call replaces the whole style: a property missing from p returns to its default instead
  // of keeping the earlier value. With no draw:stroke the outline is on and solid; with no
  // draw:fill the shape is unfilled.
  void setStyle(const RVNGPropertyList &p) override {
    const std::string stroke = str(p, "draw:stroke");
    strokeOn_ = stroke != "none";
    strokeColour_ = colour(str(p, "svg:stroke-color")).value_or(gdi::rgb(0, 0, 0));
    strokeWidth_ = num(p, "svg:stroke-width", 0);
    dashed_ = stroke == "dash";
    const std::string fill = str(p, "draw:fill");
    fillOn_ = fill == "solid" || fill == "gradient" || fill == "bitmap";
    std::optional<gdi::ColorRef> f = colour(str(p, "draw:fill-color"));
    // Gradients and bitmaps are painted in one flat colour. A gradient with only a start colour of
    // "#0000ff" fills blue; when neither colour can be read, the fill is white.
    if (!f)
      f = colour(str(p, "draw:start-color"));
    fillColour_ = f.value_or(gdi::rgb(255, 255, 255));
    winding_ = str(p, "svg:fill-rule") == "nonzero";
  }
  void startLayer(const RVNGPropertyList &) override {}
  void endLayer() override {}
  void startEmbeddedGraphics(const RVNGPropertyList &) override {}
  void endEmbeddedGraphics() override {}
  void openGroup(const RVNGPropertyList &) override {}
  void closeGroup() override {}

  void drawRectangle(const RVNGPropertyList &p) override {
    if (!drawing())
      return;
    const QPoint a = map(num(p, "svg:x"), num(p, "svg:y"));
    // The far corner is mapped from its own position, not from a rounded size, so shapes that
    // share an edge round it to the same coordinate.
    const QPoint b = map(num(p, "svg:x") + num(p, "svg:width"), num(p, "svg:y") + num(p, "svg:height"));
    withObjects([&] { out_.rectangle(a.x(), a.y(), b.x(), b.y()); });
  }
  void drawEllipse(const RVNGPropertyList &p) override {
    if (!drawing())
      return;
    const double cx = num(p, "svg:cx"), cy = num(p, "svg:cy"), rx = num(p, "svg:rx"), ry = num(p, "svg:ry");
    const QPoint a = map(cx - rx, cy - ry), b = map(cx + rx, cy + ry);
    withObjects([&] { out_.ellipse(a.x(), a.y(), b.x(), b.y()); });
  }
  void drawPolygon(const RVNGPropertyList &p) override { points(p, true); }
  void drawPolyline(const RVNGPropertyList &p) override { points(p, false); }
  void drawPath(const RVNGPropertyList &p) override {
    const RVNGPropertyListVector *d = p.child("svg:d");
    if (!d || !drawing())
      return;
    std::vector<std::vector<QPoint>> subpaths;
    // The current point stays in unrounded inches, so rounding errors do not add up along the
    // path.
    QPointF at;
    for (unsigned long i = 0; i < d->count() && i < 200000; ++i) {
      const RVNGPropertyList &e = (*d)[i];
      const std::string action = str(e, "librevenge:path-action");
      // A coordinate the element leaves out keeps its current value, as when a horizontal line
      // gives only x.
      const QPointF to(num(e, "svg:x", at.x()), num(e, "svg:y", at.y()));
      if (action == "M") {
        subpaths.emplace_back();
        subpaths.back().push_back(map(to));
      } else if (action == "Z") {
        // Repeating the first point draws the closing edge even when the subpath goes out as a
        // polyline, which does not close itself.
        if (!subpaths.empty() && !subpaths.back().empty())
          subpaths.back().push_back(subpaths.back().front());
        continue;
      } else {
        // A path that does not begin with a move starts at the origin, the initial value of at.
        if (subpaths.empty()) {
          subpaths.emplace_back();
          subpaths.back().push_back(map(at));
        }
        if (action == "C") {
          bezier(subpaths.back(), at, {num(e, "svg:x1"), num(e, "svg:y1")}, {num(e, "svg:x2"), num(e, "svg:y2")}, to);
        } else if (action == "Q") {
          const QPointF c(num(e, "svg:x1"), num(e, "svg:y1"));
          // A quadratic curve equals a cubic whose control points lie two thirds of the way from
          // each end to c. From (0,0) by c (3,3) to (6,0) they are (2,2) and (4,2).
          bezier(subpaths.back(), at, at + (c - at) * 2.0 / 3.0, to + (c - to) * 2.0 / 3.0, to);
        } else {
          subpaths.back().push_back(map(to));  // L, H, V, and arcs as chords
        }
      }
      at = to;
    }
    // A lone move leaves a single point, which makes no line.
    std::erase_if(subpaths, [](const auto &s) { return s.size() < 2; });
    if (subpaths.empty())
      return;
    if (fillOn_) {
      // All subpaths go into one record so that the fill mode sees them together and inner
      // outlines can become holes. Separate polygons would paint over each other.
      withObjects([&] { out_.polyPolygon(subpaths); });
    } else {
      withObjects([&] {
        for (const auto &s : subpaths)
          out_.polyline(s);
      });
    }
  }
  void drawGraphicObject(const RVNGPropertyList &p) override {
    if (!drawing())
      return;
    const QImage image = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(str(p, "office:binary-data"))));
    if (image.isNull())
      return;
    const QPoint a = map(num(p, "svg:x"), num(p, "svg:y"));
    const QPoint b = map(num(p, "svg:x") + num(p, "svg:width"), num(p, "svg:y") + num(p, "svg:height"));
    // QRect built from two points includes the second one, hence the step back by one: corners at
    // x 100 and 300 give a width of 200.
    out_.stretchDIBits(QRect(a, b - QPoint(1, 1)), image.rect(), image.convertToFormat(QImage::Format_RGB32));
  }
  void drawConnector(const RVNGPropertyList &p) override { points(p, false); }

  void startTextObject(const RVNGPropertyList &p) override {
    text_.clear();
    textAt_ = QPointF(num(p, "svg:x"), num(p, "svg:y"));
  }
  // The collected text is written as a single run, in the size and colour of the last span opened.
  void endTextObject() override {
    if (!drawing() || text_.trimmed().isEmpty())
      return;
    gdi::LogFont font;
    // A negative height asks for the character height rather than the cell height. 12 points at
    // 1440 units per inch give -240.
    font.height = static_cast<int16_t>(-std::clamp<long>(std::lround(fontSize_ / 72.0 * unitsPerInch_), 1, 32000));
    font.face = QStringLiteral("Sans");
    const int index = out_.createFont(font);
    out_.selectObject(index);
    out_.setTextColor(textColour_);
    out_.setTextAlign(gdi::TA_TOP | gdi::TA_LEFT);
    const QPoint at = map(textAt_);
    out_.textOut(at.x(), at.y(), text_);
    out_.deleteObject(index);
  }
  void startTableObject(const RVNGPropertyList &) override {}
  void openTableRow(const RVNGPropertyList &) override {}
  void closeTableRow() override {}
  void openTableCell(const RVNGPropertyList &) override {}
  void closeTableCell() override {}
  void insertCoveredTableCell(const RVNGPropertyList &) override {}
  void endTableObject() override {}
  void insertTab() override { text_ += QLatin1Char(' '); }
  void insertSpace() override { text_ += QLatin1Char(' '); }
  void insertText(const RVNGString &text) override {
    // The length is checked before appending, so the last piece accepted can take the text beyond
    // 4096 characters.
    if (text_.size() < 4096)
      text_ += QString::fromUtf8(text.cstr());
  }
  // Breaks and tabs become spaces because the whole object is drawn by one textOut call.
  void insertLineBreak() override { text_ += QLatin1Char(' '); }
  void insertField(const RVNGPropertyList &) override {}
  void openOrderedListLevel(const RVNGPropertyList &) override {}
  void openUnorderedListLevel(const RVNGPropertyList &) override {}
  void closeOrderedListLevel() override {}
  void closeUnorderedListLevel() override {}
  void openListElement(const RVNGPropertyList &) override {}
  void closeListElement() override {}
  void defineParagraphStyle(const RVNGPropertyList &) override {}
  void openParagraph(const RVNGPropertyList &) override {}
  void closeParagraph() override {}
  void defineCharacterStyle(const RVNGPropertyList &) override {}
  void openSpan(const RVNGPropertyList &p) override {
    // The size is read in inches and kept in points, so 0.25 becomes 18. A span without a size
    // keeps the current one, while a span without a colour goes back to black.
    fontSize_ = std::clamp(num(p, "fo:font-size", fontSize_ / 72.0) * 72.0, 1.0, 500.0);
    textColour_ = colour(str(p, "fo:color")).value_or(gdi::rgb(0, 0, 0));
  }
  void closeSpan() override {}
  void openLink(const RVNGPropertyList &) override {}
  void closeLink() override {}

private:
  // False before the first page, from the second page on, and once a million shapes have been
  // drawn.
  bool drawing() const { return pages_ == 1 && records_ < 1'000'000; }

  // Scales inches to window units and holds the result within signed 16-bit range. At 1440 units
  // per inch, 1.5 becomes 2160, while 30 would be 43200 and is held at 32000.
  QPoint map(double x, double y) const {
    auto c = [&](double v) { return int(std::clamp(std::lround(v * unitsPerInch_), -32000L, 32000L)); };
    return {c(x), c(y)};
  }
  QPoint map(QPointF p) const { return map(p.x(), p.y()); }

  // Appends 16 chord ends. p0 is left out because the subpath normally ends with it already; the
  // last step has t = 1 and lands on p3. Halfway, at i = 8, the four points weigh 1/8, 3/8, 3/8
  // and 1/8.
  void bezier(std::vector<QPoint> &out, QPointF p0, QPointF p1, QPointF p2, QPointF p3) const {
    constexpr int kSteps = 16;
    for (int i = 1; i <= kSteps; ++i) {
      const double t = double(i) / kSteps, u = 1 - t;
      out.push_back(map(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t)));
    }
  }

  void points(const RVNGPropertyList &p, bool closed) {
    const RVNGPropertyListVector *v = p.child("svg:points");
    if (!v || !drawing())
      return;
    std::vector<QPoint> pts;
    // The cap keeps the point count within a signed 16-bit value.
    for (unsigned long i = 0; i < v->count() && i < 32000; ++i)
      pts.push_back(map(num((*v)[i], "svg:x"), num((*v)[i], "svg:y")));
    if (pts.size() < 2)
      return;
    // Passing closed as fillable gives open lines a null brush even when the style has a fill.
    withObjects([&] { closed ? out_.polygon(pts) : out_.polyline(pts); }, closed);
  }

  // Wraps one shape in its own pen and brush: both are created from the current style and selected
  // before draw runs, then deleted, so that objects do not pile up with every shape. A missing
  // stroke or fill still selects a null object; otherwise whatever was selected before would be
  // used. A stroke of 0.01 inch at 1440 units per inch gives a pen 14 wide.
  template <typename Draw> void withObjects(Draw draw, bool fillable = true) {
    const int pen = strokeOn_ ? out_.createPen(dashed_ ? gdi::PS_DASH : gdi::PS_SOLID,
                                               int(std::lround(strokeWidth_ * unitsPerInch_)), strokeColour_)
                              : out_.createPen(gdi::PS_NULL, 0, 0);
    const int brush = fillOn_ && fillable ? out_.createBrush(gdi::BS_SOLID, fillColour_) : out_.createBrush(gdi::BS_NULL, 0);
    out_.setPolyFillMode(winding_ ? gdi::WINDING : gdi::ALTERNATE);
    out_.selectObject(pen);
    out_.selectObject(brush);
    draw();
    out_.deleteObject(pen);
    out_.deleteObject(brush);
    ++records_;
  }

  gdi::MetafileWriter out_;
  QByteArray result_;
  int pages_ = 0;
  // Counts calls of withObjects, not metafile records; a path of many subpaths adds one.
  size_t records_ = 0;
  double pageW_ = 8.5, pageH_ = 11, unitsPerInch_ = 1000;
  bool strokeOn_ = true, fillOn_ = false, dashed_ = false, winding_ = false;
  gdi::ColorRef strokeColour_ = 0, fillColour_ = 0xFFFFFF, textColour_ = 0;
  double strokeWidth_ = 0;
  QString text_;
  QPointF textAt_;
  double fontSize_ = 12;
};

}  // namespace

namespace {

// Gives an empty array when the format is not recognised, when parsing fails, even after a
// finished page, or when no page was completed.
QByteArray parseStream(librevenge::RVNGInputStream &input) {
  if (!libwpg::WPGraphics::isSupported(&input))
    return {};
  MetafileDrawing drawing;
  // The format check reads from the stream, so parsing has to start again at the beginning.
  input.seek(0, librevenge::RVNG_SEEK_SET);
  if (!libwpg::WPGraphics::parse(&input, &drawing))
    return {};
  return drawing.result();
}

}  // namespace

QByteArray WpgToMetafile(const std::string &path) {
  librevenge::RVNGFileStream input(path.c_str());
  return parseStream(input);
}

QByteArray WpgBytesToMetafile(const QByteArray &bytes) {
  if (bytes.isEmpty())
    return {};
  librevenge::RVNGStringStream input(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                     static_cast<unsigned>(bytes.size()));
  return parseStream(input);
}

}  // namespace zev::filters
