/*
 * Moves a check box one state further on each click; Qt's own order would go from unchecked to
 * grey first.
 */
#include "tri_state_box.h"

namespace zev::ui {

TriStateBox::TriStateBox(QWidget *parent) : QCheckBox(parent) { setTristate(true); }

void TriStateBox::nextCheckState() {
  switch (checkState()) {
  case Qt::Unchecked:
    setCheckState(Qt::Checked);
    break;
  case Qt::Checked:
    setCheckState(Qt::PartiallyChecked);
    break;
  case Qt::PartiallyChecked:
    setCheckState(Qt::Unchecked);
    break;
  }
}

}  // namespace zev::ui
