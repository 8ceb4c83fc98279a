// The help requests of the program and the one help window they share.
#include <zev/help/help.h>

#include "help_window.h"

#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace zev::help {
namespace {

// Turns help requests into pages in a single shared window. Each Show function first asks the
// observer through admitted(), then gets the window from shownWindow(), which creates it on demand
// and ties it to the active modal dialog, and finally calls showPage(). The page base, the
// observer and the window pointer are static objects behind accessor functions, and all requests
// share them. Closing the window deletes it, and a later request builds a fresh one.
QString &pageBase() {
  static QString base = QStringLiteral(":/zevpix/help");
  return base;
}

std::function<bool(Request, int)> &observer() {
  static std::function<bool(Request, int)> fn;
  return fn;
}

// A QPointer turns null when the window is deleted, so shownWindow() and Quit() can test it
// instead of holding a dangling pointer.
QPointer<HelpWindow> &window() {
  static QPointer<HelpWindow> w;
  return w;
}

const QString kContents = QStringLiteral("contents.html");
const QString kUsingHelp = QStringLiteral("using_help.html");

QString contextPage(int context) { return QStringLiteral("context_%1.html").arg(context); }

// Asks the observer; true when the request is to be shown.
bool admitted(Request request, int context) {
  // With no observer installed, every request is admitted.
  const auto &fn = observer();
  return !fn || fn(request, context);
}

HelpWindow &shownWindow() {
  if (!window()) {
    auto *w = new HelpWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    window() = w;
  }
  HelpWindow *w = window();
  // Done on every request, before show(), because a reused window may still follow an earlier
  // dialog or none.
  w->followModalWindow(QApplication::activeModalWidget());
  w->show();
  w->raise();
  w->activateWindow();
  return *w;
}

}  // namespace

QString PageBase() { return pageBase(); }

bool PageExists(const QString &page) {
  // Also works for ":/" resource paths; a directory of that name does not count as a page.
  return QFileInfo(QDir(pageBase()).filePath(page)).isFile();
}

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("zevhelp"));
  setWindowTitle(tr("Zevpix Help"));
  resize(640, 560);

  auto *tools = new QToolBar(this);
  QAction *contents = tools->addAction(tr("&Contents"));
  contents->setObjectName(QStringLiteral("helpContents"));
  back_ = tools->addAction(tr("&Back"));
  back_->setObjectName(QStringLiteral("helpBack"));
  forward_ = tools->addAction(tr("&Forward"));
  forward_->setObjectName(QStringLiteral("helpForward"));
  // Both start disabled because there is no history yet; the browser's availability signals switch
  // them from then on.
  back_->setEnabled(false);
  forward_->setEnabled(false);

  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("helpNote"));
  note_->setWordWrap(true);
  note_->setContentsMargins(6, 4, 6, 4);
  note_->hide();

  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("helpBrowser"));
  browser_->setOpenExternalLinks(true);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(note_);
  layout->addWidget(browser_, 1);

  connect(contents, &QAction::triggered, this, [this] { showPage(kContents); });
  connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
  connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
  // A note belongs to the page it was shown with; following a link drops it.
  connect(browser_, &QTextBrowser::anchorClicked, note_, &QLabel::hide);

  // Escape and Ctrl+W close the window, as in other help viewers.
  auto *closeAction = new QAction(tr("Close"), this);
  closeAction->setObjectName(QStringLiteral("helpClose"));
  // The two fixed keys come first; the platform's own Close bindings are added only where they are
  // not in the list already.
  QList<QKeySequence> keys{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
  for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Close))
    if (!keys.contains(key))
      keys << key;
  closeAction->setShortcuts(keys);
  // The shortcut has to work while the focus is in the browser, a child of this window.
  // addAction() below attaches the action to the window, as it is on no toolbar.
  closeAction->setShortcutContext(Qt::WindowShortcut);
  connect(closeAction, &QAction::triggered, this, &QWidget::close);
  addAction(closeAction);
}

// Moves the event filter from the dialog followed before to the new one, so that only the current
// dialog can end the tie. The help window itself is ignored, as it cannot be its own transient
// parent.
void HelpWindow::followModalWindow(QWidget *modal) {
  if (modal == this)
    return;
  if (followed_)
    followed_->removeEventFilter(this);
  followed_ = modal;
  // Before the first show there is no native window and windowHandle() is null; create() makes one
  // to carry the transient parent.
  if (!windowHandle())
    create();
  QWindow *parent = modal ? modal->windowHandle() : nullptr;
  // A window that belongs to the modal dialog is not blocked by it.
  windowHandle()->setTransientParent(parent);
  if (modal)
    modal->installEventFilter(this);
}

bool HelpWindow::eventFilter(QObject *watched, QEvent *event) {
  // The dialog is done: the help window stands on its own again.
  if (watched == followed_ && (event->type() == QEvent::Hide || event->type() == QEvent::Destroy))
    followModalWindow(nullptr);
  return QWidget::eventFilter(watched, event);
}

QUrl HelpWindow::urlOf(const QString &page) const {
  const QString path = QDir(pageBase()).filePath(page);
  // Resource paths need the qrc scheme: ":/zevpix/help/contents.html" becomes
  // "qrc:/zevpix/help/contents.html".
  if (path.startsWith(QLatin1Char(':')))
    return QUrl(QStringLiteral("qrc") + path);
  // Made absolute so that a relative page base still gives a complete file URL.
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

void HelpWindow::showPage(const QString &page, const QString &note) {
  note_->setText(note);
  // Set on every call, so a page shown without a note also clears the note of the page before it.
  note_->setVisible(!note.isEmpty());
  if (PageExists(page)) {
    browser_->setSource(urlOf(page));
  } else {
    // Without its pages the window still says what is wrong.
    browser_->setHtml(tr("<h1>Help</h1><p>The help pages could not be found in %1.</p>")
                          .arg(pageBase().toHtmlEscaped()));
  }
}

void SetPageBase(const QString &base) { pageBase() = base; }

void ShowContents() {
  if (admitted(Request::Contents, 0))
    shownWindow().showPage(kContents);
}

void ShowUsingHelp() {
  if (admitted(Request::UsingHelp, 0))
    shownWindow().showPage(kUsingHelp);
}

bool ShowContext(int context) {
  // Worked out before the observer is asked, so a request that is held back still reports whether
  // the topic has a page. Zero and negative contexts never have one.
  const bool known = context > 0 && PageExists(contextPage(context));
  if (!admitted(Request::Context, context))
    return known;
  if (known) {
    shownWindow().showPage(contextPage(context));
    return true;
  }
  // Topic 99 without a page, for example, opens the contents with a note naming 99, and the caller
  // gets false although a window is shown.
  shownWindow().showPage(kContents,
                         QObject::tr("There is no help page for topic %1; the contents are shown instead.")
                             .arg(context));
  return false;
}

void Quit() {
  if (!admitted(Request::Quit, 0))
    return;
  // Without a window there is nothing to close, and none is created for it.
  if (window())
    window()->close();
}

void SetRequestObserver(std::function<bool(Request request, int context)> observer_) {
  observer() = std::move(observer_);
}

}  // namespace zev::help
