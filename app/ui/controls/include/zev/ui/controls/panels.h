// Panel: the grey three-dimensional panels of the dialogs. A sunken panel
// has a dark band along its top and left and white lines along its bottom
// and right; a raised one the other way round, with a three-pixel shadow on
// its right. Without a 3-D screen (Colour3D) both get a black frame.
#ifndef ZEV_UI_CONTROLS_PANELS_H
#define ZEV_UI_CONTROLS_PANELS_H

#include <QFrame>

namespace zev::ui {

class Panel : public QFrame {
  Q_OBJECT
  // For forms: a promoted panel is sunken unless "raised" is set.
  Q_PROPERTY(bool raised READ isRaised WRITE setRaised)
public:
  enum class Kind { Sunken, Raised };

  explicit Panel(Kind kind, QWidget *parent = nullptr);
  // A sunken panel (for Designer's promoted widgets).
  explicit Panel(QWidget *parent = nullptr);

  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  bool isRaised() const { return kind_ == Kind::Raised; }
  void setRaised(bool raised) { setKind(raised ? Kind::Raised : Kind::Sunken); }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  Kind kind_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_PANELS_H
