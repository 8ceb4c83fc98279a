// TriStateBox: a three-state check box that cycles unchecked -> checked ->
// grey -> unchecked when clicked, the order of the program's automatic
// three-state boxes.
#ifndef ZEV_UI_DIALOGS_TRI_STATE_BOX_H
#define ZEV_UI_DIALOGS_TRI_STATE_BOX_H

#include <QCheckBox>

namespace zev::ui {

class TriStateBox : public QCheckBox {
  Q_OBJECT
public:
  explicit TriStateBox(QWidget *parent = nullptr);

protected:
  void nextCheckState() override;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_TRI_STATE_BOX_H
