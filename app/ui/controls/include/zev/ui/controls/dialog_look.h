// The grey look of the program's dialogs: on a screen of 8 or more colours
// (Colour3D) a dialog gets the "MY_BRUSH" pattern as its background and its
// controls a light-grey one; on other screens the default colours stay.
#ifndef ZEV_UI_CONTROLS_DIALOG_LOOK_H
#define ZEV_UI_CONTROLS_DIALOG_LOOK_H

#include <QColor>

class QWidget;

namespace zev::ui {

// Light grey of the controls, RGB(192, 192, 192), and the dark grey of the
// 3-D shadows, RGB(128, 128, 128).
inline const QColor kLightGrey{192, 192, 192};
inline const QColor kShadowGrey{128, 128, 128};

// Whether the screen shows 8 or more colours (decided once, at first use).
bool Colour3D();
// Gives `dialog` and every control in it the dialog look (Colour3D only).
// Call after the dialog's controls are made.
void ApplyDialogLook(QWidget *dialog);
// Makes a window that would be narrower than its caption wide enough for the
// window manager to show the whole caption beside its buttons (also a window
// whose layout fixes its size).
void FitCaption(QWidget *window);

}  // namespace zev::ui

#endif  // ZEV_UI_CONTROLS_DIALOG_LOOK_H
