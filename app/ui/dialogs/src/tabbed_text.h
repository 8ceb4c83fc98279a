// Text lines with tab stops given in dialog units (a quarter of the font's
// average character width), as the colour list of the Bitmap Info dialog
// shows them: TabbedLine is one such line as a widget, TabStopDelegate
// draws the items of a list that way.
#ifndef ZEV_UI_DIALOGS_TABBED_TEXT_H
#define ZEV_UI_DIALOGS_TABBED_TEXT_H

#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

namespace zev::ui {

// Pixel positions of `stopsInUnits` for `font`.
QList<int> TabStopPixels(const QFont &font, const QList<int> &stopsInUnits);
// Draws `text` in `rect`, each tab moving on to the next stop.
void DrawTabbedText(QPainter &painter, const QRect &rect, const QString &text,
                    const QList<int> &stops);

class TabbedLine : public QWidget {
  Q_OBJECT
public:
  explicit TabbedLine(QWidget *parent = nullptr);
  void setText(const QString &text);
  QString text() const { return text_; }
  void setTabStops(const QList<int> &stopsInUnits);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString text_;
  QList<int> stops_;
};

class TabStopDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  TabStopDelegate(const QList<int> &stopsInUnits, QObject *parent = nullptr);
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;

private:
  QList<int> stops_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_TABBED_TEXT_H
