// Context help of the program: the help mode (Shift+F1 on the frame, F1 on
// an open menu: the next command chosen shows its help instead of running)
// and the F1 hook of the catalog window (F1 on one of its controls asks the
// catalog for that control's help).
#ifndef ZEV_CATALOG_HELP_MODE_H
#define ZEV_CATALOG_HELP_MODE_H

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace zev {

// ---- Help mode -------------------------------------------------------------
// True while the user is choosing a command for context help.
bool HelpModeOn();
// Switches help mode; the widgets registered with AddHelpCursorWidget show the
// help cursor while it is on and their own cursor again when it goes off.
void SetHelpMode(bool on);
// `widget` shows the help cursor during help mode (the frame, its menu bar
// and its menus register themselves). Forgotten when the widget is destroyed.
void AddHelpCursorWidget(QWidget *widget);

// The help context a frame command has in help mode: New, Open and Save have
// context 1; any other command has none (0).
int FrameCommandHelpContext(int command);

// ---- F1 hook of the catalog --------------------------------------------------
// While installed, an F1 key press meant for `window` or one of its controls
// is swallowed and `onHelp` is called with the control the key was meant for.
// Calls do not nest: an F1 while `onHelp` runs (for example in the box it
// shows) is left alone. One hook at a time: installing while one is active
// does nothing and returns false. The hook goes away by itself when the
// window is destroyed.
bool InstallF1Hook(QWidget *window, std::function<void(QWidget *control)> onHelp);
// Removes the hook if it belongs to `window`.
void RemoveF1Hook(QWidget *window);
// The window whose hook is active (null when none).
QWidget *F1HookWindow();
// True while the hook's callback runs.
bool F1HookBusy();

}  // namespace zev

#endif  // ZEV_CATALOG_HELP_MODE_H
