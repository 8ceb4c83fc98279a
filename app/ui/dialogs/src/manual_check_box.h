// ManualCheckBox: a check box that does not change its own state when it is
// clicked; whoever handles the click sets the state.
#ifndef ZEV_UI_DIALOGS_MANUAL_CHECK_BOX_H
#define ZEV_UI_DIALOGS_MANUAL_CHECK_BOX_H

#include <QCheckBox>

namespace zev::ui {

class ManualCheckBox : public QCheckBox {
  Q_OBJECT
public:
  explicit ManualCheckBox(QWidget *parent = nullptr) : QCheckBox(parent) {}

protected:
  void nextCheckState() override {}
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_MANUAL_CHECK_BOX_H
