/*
 * Lays out text with tab stops by cutting it at the tabs and drawing each piece at its own
 * position. Stops are kept in dialog units and turned into pixels with the font in use at each
 * painting, so a font change needs no new stops. The line widget and the list delegate share the
 * same two functions, which keeps a heading and the list items below it in step.
 */
#include "tabbed_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

namespace zev::ui {

QList<int> TabStopPixels(const QFont &font, const QList<int> &stopsInUnits) {
  const int average = QFontMetrics(font).averageCharWidth();
  QList<int> pixels;
  // Multiplying before dividing keeps the precision: 30 units at an average width of 7 give 210 /
  // 4 = 52 pixels, while 7 / 4 first would give only 30.
  for (int units : stopsInUnits)
    pixels.append(units * average / 4);
  return pixels;
}

void DrawTabbedText(QPainter &painter, const QRect &rect, const QString &text,
                    const QList<int> &stops) {
  const QStringList parts = text.split(QLatin1Char('\t'));
  const int gap = painter.fontMetrics().averageCharWidth();
  int x = 0;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      // The next stop beyond where the text got to.
      qsizetype s = 0;
      // Takes the first stop greater than x, so the stops must be in ascending order. With stops
      // 40 and 100, text ending at 45 goes on at 100, and text ending exactly at 40 does too. Past
      // the last stop a tab adds one average character width.
      while (s < stops.size() && stops[s] <= x)
        ++s;
      x = s < stops.size() ? stops[s] : x + gap;
    }
    painter.drawText(QRect(rect.left() + x, rect.top(), rect.width() - x, rect.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
    x += painter.fontMetrics().horizontalAdvance(parts[i]);
  }
}

TabbedLine::TabbedLine(QWidget *parent) : QWidget(parent) {}

void TabbedLine::setText(const QString &text) {
  text_ = text;
  updateGeometry();
  update();
}

void TabbedLine::setTabStops(const QList<int> &stopsInUnits) {
  stops_ = stopsInUnits;
  updateGeometry();
  update();
}

QSize TabbedLine::sizeHint() const {
  const QFontMetrics metrics(font());
  const QList<int> stops = TabStopPixels(font(), stops_);
  const int last = stops.isEmpty() ? 0 : stops.last();
  // An estimate: the last stop, the text after the last tab and 8 pixels to spare. A last stop of
  // 100 and a tail 30 wide give 138.
  return {last + metrics.horizontalAdvance(text_.section(QLatin1Char('\t'), -1)) + 8,
          metrics.height()};
}

void TabbedLine::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // Line up with the text of the list items below (their frame and margin).
  const int indent = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                     style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
  DrawTabbedText(painter, rect().adjusted(indent, 0, 0, 0), text_, TabStopPixels(font(), stops_));
}

TabStopDelegate::TabStopDelegate(const QList<int> &stopsInUnits, QObject *parent)
    : QStyledItemDelegate(parent), stops_(stopsInUnits) {}

void TabStopDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  // With the text emptied, the style draws just the background, selection and other item parts;
  // the text follows separately with its tabs.
  opt.text.clear();
  const QWidget *widget = opt.widget;
  QStyle *style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  // The view uses this painter for other items too, so font and pen must be restored.
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                       : QPalette::Text));
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  DrawTabbedText(*painter, opt.rect.adjusted(margin, 0, 0, 0), text,
                 TabStopPixels(opt.font, stops_));
  painter->restore();
}

}  // namespace zev::ui
