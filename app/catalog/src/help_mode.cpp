// Help mode and the catalog's F1 hook.
#include <zev/catalog/help_mode.h>

#include <QApplication>
#include <QKeyEvent>
#include <QVector>

#include <zev/resources/artwork.h>

namespace zev {
namespace {

bool helpMode = false;
QVector<QPointer<QWidget>> cursorWidgets;

// Gives every registered widget the help cursor, or its own cursor back.
void applyCursor() {
  cursorWidgets.removeAll(QPointer<QWidget>());
  for (const QPointer<QWidget> &widget : std::as_const(cursorWidgets)) {
    if (helpMode)
      widget->setCursor(res::HelpCursor());
    else
      widget->unsetCursor();
  }
}

// The application-wide filter that carries the F1 hook.
class F1Filter : public QObject {
public:
  QPointer<QWidget> window;
  std::function<void(QWidget *)> onHelp;
  bool busy = false;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress || busy || !window)
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_F1 || !watched->isWidgetType())
      return false;
    auto *control = static_cast<QWidget *>(watched);
    if (control->window() != window)
      return false;  // another window, or a box of its own over the catalog
    busy = true;
    std::function<void(QWidget *)> callback = onHelp;  // the hook may go while it runs
    callback(control);
    busy = false;
    return true;
  }
};

QPointer<F1Filter> &hook() {
  static QPointer<F1Filter> filter;
  return filter;
}

}  // namespace

bool HelpModeOn() { return helpMode; }

void SetHelpMode(bool on) {
  helpMode = on;
  applyCursor();
}

void AddHelpCursorWidget(QWidget *widget) {
  if (!widget || cursorWidgets.contains(widget))
    return;
  cursorWidgets.append(widget);
  if (helpMode)
    widget->setCursor(res::HelpCursor());
}

int FrameCommandHelpContext(int command) {
  switch (command) {
  case 24329:  // New
  case 24330:  // Open
  case 24333:  // Save
    return 1;
  default:
    return 0;
  }
}

bool InstallF1Hook(QWidget *window, std::function<void(QWidget *control)> onHelp) {
  if (!window || !onHelp || !qApp)
    return false;
  QPointer<F1Filter> &filter = hook();
  if (filter && filter->window)
    return false;
  if (!filter) {
    filter = new F1Filter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
  filter->window = window;
  filter->onHelp = std::move(onHelp);
  return true;
}

void RemoveF1Hook(QWidget *window) {
  F1Filter *filter = hook();
  if (filter && filter->window == window) {
    filter->window = nullptr;
    if (!filter->busy)
      filter->onHelp = nullptr;
  }
}

QWidget *F1HookWindow() {
  F1Filter *filter = hook();
  return filter ? filter->window.data() : nullptr;
}

bool F1HookBusy() {
  F1Filter *filter = hook();
  return filter && filter->busy;
}

}  // namespace zev
