// The plotter-language reader: commands are parsed into pen strokes, circles
// and labels in plotter units, then written as a placeable metafile whose
// window is the drawing's bounding box.
#include <zev/filters/hpgl_reader.h>

#include <gdi/writer.h>

#include <QPoint>
#include <QString>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace zev::filters {

namespace {

// Parser walks the plot once, keeping the pen's state and collecting strokes, circles and labels
// with the pen, width or height in force at the time. HpglToMetafile then makes two passes over
// them: the first finds the bounding box, which fixes the origin and scale, and the second writes
// the records. The box must be complete before any point is mapped. A plot that draws nothing
// gives an empty array, which callers take as failure.
constexpr double kUnitsPerMm = 40.0;  // plotter units
// 40 units per millimetre times 25.4 millimetres.
constexpr int kUnitsPerInch = 1016;

// A run of connected pen-down moves sharing one pen, line type and width; a change to any of these
// starts another.
struct Stroke {
  int pen = 1;
  int lineType = -1;  // -1 solid
  double width = 0;   // plotter units, 0 = thinnest
  std::vector<QPointF> points;
};
struct Circle {
  int pen;
  double width;
  QPointF centre;
  double radius;
};
struct Label {
  int pen;
  QPointF at;
  double height;
  QString text;
};

// The pen colours of a usual eight-pen carousel.
gdi::ColorRef penColour(int pen) {
  static constexpr uint32_t kColours[] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000, 0xFF00FF, 0xFFFF00};  // 0x00BBGGRR
  // Numbers beyond the carousel wrap round: pen 9 gives 9 % 8 = 1, black. Entry 2, 0x0000FF, is
  // red because the low byte is red.
  const int i = pen >= 0 ? pen % 8 : 1;
  return gdi::ColorRef{kColours[i]};
}

class Parser {
public:
  explicit Parser(const QByteArray &plot) : s_(plot) {}

  void run() {
    // points_ grows with moves, circles and label characters alike, which bounds the size of the
    // drawing built from a hostile or endless plot.
    while (pos_ < s_.size() && points_ < kMaxHpglPoints) {
      const char c = s_[pos_];
      if (!isLetter(c)) {
        ++pos_;
        continue;
      }
      // A command needs two adjacent letters; a lone one is skipped as noise.
      if (pos_ + 1 >= s_.size() || !isLetter(s_[pos_ + 1])) {
        ++pos_;
        continue;
      }
      const char a = up(s_[pos_]), b = up(s_[pos_ + 1]);
      pos_ += 2;
      command(a, b);
    }
  }

  std::vector<Stroke> strokes;
  std::vector<Circle> circles;
  std::vector<Label> labels;

private:
  static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static char up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

  // The numbers following a command up to its terminator or the next command.
  std::vector<double> numbers() {
    std::vector<double> out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ';') {
        ++pos_;
        break;
      }
      if (isLetter(c))
        break;
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        const qsizetype start = pos_;
        ++pos_;
        while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.'))
          ++pos_;
        bool ok = false;
        const double v = s_.mid(start, pos_ - start).toDouble(&ok);
        if (ok && std::isfinite(v) && out.size() < 1'000'000)
          out.push_back(std::clamp(v, -1e7, 1e7));
        continue;
      }
      ++pos_;
    }
    return out;
  }

  void startStroke() {
    Stroke st;
    st.pen = pen_;
    st.lineType = lineType_;
    st.width = width_;
    // The stroke begins where the pen already stands. After PU0,0; the command PD100,0,100,100;
    // gives one stroke of (0,0), (100,0) and (100,100).
    st.points.push_back(at_);
    strokes.push_back(std::move(st));
    open_ = true;
  }

  void moveTo(QPointF p) {
    if (down_ && pen_ > 0) {
      if (!open_)
        startStroke();
      strokes.back().points.push_back(p);
      ++points_;
    } else {
      // A move with the pen up, or with pen 0, breaks the line, so the next drawn move opens a new
      // stroke.
      open_ = false;
    }
    at_ = p;
  }

  void moves(const std::vector<double> &v) {
    for (size_t i = 0; i + 1 < v.size() && points_ < kMaxHpglPoints; i += 2) {
      // moveTo updates at_, so each relative pair counts from the one before: from (10,10),
      // PR5,0,5,0 ends at (20,10). An odd last number is ignored.
      const QPointF p = relative_ ? at_ + QPointF(v[i], v[i + 1]) : QPointF(v[i], v[i + 1]);
      moveTo(p);
    }
  }

  void penChanged() { open_ = false; }

  void command(char a, char b) {
    // LB and DT are handled before numbers() runs, because what follows them is raw text whose
    // digits and semicolons must not be read as parameters.
    if (a == 'L' && b == 'B') {
      label();
      return;
    }
    if (a == 'D' && b == 'T') {
      // The label terminator: the next character.
      if (pos_ < s_.size())
        terminator_ = s_[pos_++];
      if (pos_ < s_.size() && s_[pos_] == ';')
        ++pos_;
      return;
    }
    // Parameters are consumed for unknown commands too, so parsing resumes at the next command.
    const std::vector<double> v = numbers();
    if (a == 'I' && b == 'N') {
      down_ = false;
      relative_ = false;
      pen_ = 1;
      lineType_ = -1;
      width_ = 0;
      at_ = {};
      // 0.375 cm is 3.75 mm, or 150 plotter units. The label terminator is not reset here.
      charHeight_ = 0.375 * 10 * kUnitsPerMm;
      penChanged();
    } else if (a == 'P' && b == 'U') {
      down_ = false;
      penChanged();
      moves(v);
    } else if (a == 'P' && b == 'D') {
      down_ = true;
      moves(v);
    } else if (a == 'P' && b == 'A') {
      relative_ = false;
      moves(v);
    } else if (a == 'P' && b == 'R') {
      relative_ = true;
      moves(v);
    } else if (a == 'S' && b == 'P') {
      // SP without a number selects pen 0, which moves but draws nothing.
      pen_ = v.empty() ? 0 : static_cast<int>(std::clamp(v[0], 0.0, 255.0));
      penChanged();
    } else if (a == 'L' && b == 'T') {
      lineType_ = v.empty() ? -1 : static_cast<int>(std::clamp(v[0], -8.0, 8.0));
      penChanged();
    } else if (a == 'P' && b == 'W') {
      // The width arrives in millimetres: 0.35 becomes 14 plotter units.
      width_ = v.empty() ? 0 : std::clamp(v[0], 0.0, 100.0) * kUnitsPerMm;
      penChanged();
    } else if (a == 'C' && b == 'I') {
      if (!v.empty() && pen_ > 0) {
        // A circle is centred on the current position whether the pen is up or down, and leaves
        // that position unchanged.
        circles.push_back({pen_, width_, at_, std::abs(v[0])});
        ++points_;
      }
    } else if (a == 'S' && b == 'I') {
      if (v.size() >= 2)
        charHeight_ = std::clamp(std::abs(v[1]), 0.01, 100.0) * 10 * kUnitsPerMm;
    }
  }

  void label() {
    const qsizetype start = pos_;
    while (pos_ < s_.size() && s_[pos_] != terminator_ && s_[pos_] != '\x03')
      ++pos_;
    // Only the first 255 bytes are kept, but pos_ has passed the whole label, so its tail is not
    // parsed as commands.
    QString text = QString::fromLatin1(s_.mid(start, std::min<qsizetype>(pos_ - start, 255)));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    if (pos_ < s_.size())
      ++pos_;
    if (!text.isEmpty() && pen_ > 0) {
      labels.push_back({pen_, at_, charHeight_, text});
      points_ += static_cast<size_t>(text.size());
    }
    open_ = false;
  }

  // Held by reference: the plot must outlive the parser.
  const QByteArray &s_;
  qsizetype pos_ = 0;
  size_t points_ = 0;
  QPointF at_;
  bool down_ = false, relative_ = false, open_ = false;
  int pen_ = 1, lineType_ = -1;
  double width_ = 0;
  double charHeight_ = 0.375 * 10 * kUnitsPerMm;
  char terminator_ = '\x03';
};

uint16_t penStyle(int lineType) {
  if (lineType < 0)
    return gdi::PS_SOLID;
  switch (lineType) {
  case 0:
  case 1:
    return gdi::PS_DOT;
  case 2:
  case 3:
    return gdi::PS_DASH;
  case 4:
  case 5:
    return gdi::PS_DASHDOT;
  default:
    return gdi::PS_DASHDOTDOT;
  }
}

}  // namespace

QByteArray HpglToMetafile(const QByteArray &plot) {
  Parser parser(plot);
  parser.run();
  if (parser.strokes.empty() && parser.circles.empty() && parser.labels.empty())
    return {};

  // The bounding box of everything drawn, in plotter units.
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  auto grow = [&](QPointF p, double r = 0) {
    minX = std::min(minX, p.x() - r);
    maxX = std::max(maxX, p.x() + r);
    minY = std::min(minY, p.y() - r);
    maxY = std::max(maxY, p.y() + r);
  };
  for (const Stroke &s : parser.strokes)
    for (QPointF p : s.points)
      grow(p, s.width / 2);
  for (const Circle &c : parser.circles)
    grow(c.centre, c.radius + c.width / 2);
  for (const Label &l : parser.labels) {
    grow(l.at);
    // Text is not measured; each character is taken as 0.7 of the height, so four at 150 units
    // reserve 420.
    grow(l.at + QPointF(l.height * 0.7 * l.text.size(), l.height));
  }
  // A margin of a millimetre keeps strokes on the edge whole.
  minX -= kUnitsPerMm, minY -= kUnitsPerMm, maxX += kUnitsPerMm, maxY += kUnitsPerMm;

  // Metafile coordinates are 16-bit: a larger drawing is scaled down.
  const double span = std::max(maxX - minX, maxY - minY);
  // A span of 64000 gives a scale of 0.5; smaller drawings keep one metafile unit per plotter
  // unit.
  const double scale = span > 32000 ? 32000 / span : 1.0;
  auto map = [&](QPointF p) {
    return QPoint(static_cast<int>(std::lround((p.x() - minX) * scale)),
                  static_cast<int>(std::lround((maxY - p.y()) * scale)));
  };
  const int w = std::max(1, static_cast<int>(std::lround((maxX - minX) * scale)));
  const int h = std::max(1, static_cast<int>(std::lround((maxY - minY) * scale)));

  gdi::MetafileWriter out;
  out.setMapMode(gdi::MM_ANISOTROPIC);
  out.setWindowOrg(0, 0);
  out.setWindowExt(w, h);
  out.setBkMode(gdi::TRANSPARENT);
  const int nullBrush = out.createBrush(gdi::BS_NULL, gdi::ColorRef{0});
  out.selectObject(nullBrush);

  auto withPen = [&](int pen, int lineType, double width, auto draw) {
    const int index = out.createPen(penStyle(lineType), static_cast<int>(std::lround(width * scale)), penColour(pen));
    out.selectObject(index);
    draw();
    out.deleteObject(index);
  };
  for (const Stroke &s : parser.strokes) {
    std::vector<QPoint> pts;
    pts.reserve(s.points.size());
    for (QPointF p : s.points)
      pts.push_back(map(p));
    // A polyline record holds at most 32767 points: longer strokes go in pieces.
    withPen(s.pen, s.lineType, s.width, [&] {
      // Neighbouring pieces share a point so the line has no gap: 20000 points go out as 0 to
      // 16000 and 16000 to 19999.
      for (size_t i = 0; i + 1 < pts.size(); i += 16000) {
        const size_t end = std::min(pts.size(), i + 16001);
        out.polyline(std::vector<QPoint>(pts.begin() + static_cast<std::ptrdiff_t>(i),
                                         pts.begin() + static_cast<std::ptrdiff_t>(end)));
      }
    });
  }
  for (const Circle &c : parser.circles) {
    const QPoint tl = map(c.centre + QPointF(-c.radius, c.radius));
    const QPoint br = map(c.centre + QPointF(c.radius, -c.radius));
    withPen(c.pen, -1, c.width, [&] { out.ellipse(tl.x(), tl.y(), br.x(), br.y()); });
  }
  for (const Label &l : parser.labels) {
    gdi::LogFont font;
    // A negative height asks for the size of the characters themselves, not of the line cell.
    font.height = static_cast<int16_t>(-std::clamp<long>(std::lround(l.height * scale), 1, 32000));
    font.face = QStringLiteral("Sans");
    const int index = out.createFont(font);
    out.selectObject(index);
    out.setTextColor(penColour(l.pen));
    out.setTextAlign(gdi::TA_BASELINE | gdi::TA_LEFT);
    const QPoint at = map(l.at);
    out.textOut(at.x(), at.y(), l.text);
    out.deleteObject(index);
  }
  gdi::PlaceableBounds bounds;
  bounds.box = QRect(0, 0, w, h);
  // Scaling the resolution with the coordinates keeps the physical size: at a scale of 0.5 it is
  // 508 units per inch.
  bounds.unitsPerInch = static_cast<uint16_t>(std::clamp<long>(std::lround(kUnitsPerInch * scale), 1, 65535));
  return out.finish(bounds);
}

}  // namespace zev::filters
