// The frame window: menu, backdrop, context help, resource check, drops and
// the New/Open commands that make the one catalog window.
#include <zev/catalog/dlg_win.h>

#include "frame_backdrop.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <zev/catalog/help_mode.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/help/help.h>
#include <zev/host.h>
#include <zev/resources/artwork.h>
#include <zev/support/diagnostics.h>
#include <zev/support/scratch.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/dialogs/about_dialog.h>

namespace zev {
namespace {

constexpr int kResourcePeriodMs = 15000;
constexpr unsigned kResourceThreshold = 15;

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

TZevDlg *makeCatalog(const QString &path, bool create, QWidget *parent) {
  return new TZevDlg(path, create, parent);
}

void runAbout(QWidget *parent) {
  ui::AboutDialog dialog(parent);
  dialog.exec();
}

}  // namespace

bool ResourcesLow() {
  if (CheckResourceState())
    return true;
  // An unchanged reading gives false without a new state line; the line of
  // the last full check then still tells whether that state was low.
  const QString text = QString::fromStdString(ResourceStateText());
  if (text.isEmpty())
    return false;
  if (text.contains(QLatin1String("Handle Left:")))
    return true;
  static const QRegularExpression percents(QStringLiteral("GDI: (\\d+)%, USER: (\\d+)%"));
  const QRegularExpressionMatch match = percents.match(text);
  if (!match.hasMatch())
    return false;
  const unsigned low = std::min(match.captured(1).toUInt(), match.captured(2).toUInt());
  return low <= ResourceThreshold();
}

TDlgWin::TDlgWin(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frame"));
  setWindowTitle(QString::fromLatin1(kFrameTitle));
  setWindowIcon(res::AppIcon());
  setFocusPolicy(Qt::StrongFocus);
  auto *backdrop = new FrameBackdrop(this);
  setCentralWidget(backdrop);
  buildMenu();
  databaseDirectory_ = QDir::currentPath();
  AddHelpCursorWidget(this);
  AddHelpCursorWidget(menuBar());
  AddHelpCursorWidget(fileMenu_);
  AddHelpCursorWidget(helpMenu_);
}

TDlgWin::~TDlgWin() {
  resourceTimer_.stop();
  help::Quit();
  if (filterKit_) {
    zev_library_close(filterKit_);
    filterKit_ = nullptr;
  }
}

void TDlgWin::buildMenu() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("id100"));
  auto add = [this](QMenu *menu, int id, const QString &text) {
    QAction *action = menu->addAction(text);
    action->setObjectName(QStringLiteral("id%1").arg(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { command(id); });
    return action;
  };
  fileMenu_ = bar->addMenu(tr("&File"));
  fileMenu_->setObjectName(QStringLiteral("fileMenu"));
  add(fileMenu_, CmNew, tr("&New"));
  add(fileMenu_, CmOpen, tr("&Open..."));
  fileMenu_->addSeparator();
  add(fileMenu_, CmExit, tr("E&xit"));
  helpMenu_ = bar->addMenu(tr("&Help"));
  helpMenu_->setObjectName(QStringLiteral("helpMenu"));
  // F1 is handled as a key of the frame (the index, or help mode with
  // Shift), so the menu only names it.
  add(helpMenu_, CmHelpContents, tr("&Contents\tF1"));
  add(helpMenu_, CmUsingHelp, tr("&Using help"));
  add(helpMenu_, CmAbout, tr("&About"));
  fileMenu_->installEventFilter(this);
  helpMenu_->installEventFilter(this);
}

QAction *TDlgWin::menuAction(int id) const {
  for (QMenu *menu : {fileMenu_, helpMenu_})
    for (QAction *action : menu->actions())
      if (action->data().toInt() == id && !action->isSeparator())
        return action;
  return nullptr;
}

void TDlgWin::SetupWindow() {
  setAcceptDrops(true);
  if (ScratchDir().empty())
    RecordDiagnostic("TDlgWin.SetupWindow", "No scratch directory", 0);
  SetResourceThreshold(kResourceThreshold);
  resourceTimer_.start(kResourcePeriodMs, this);
  // The vector filter kit is optional: the program runs on without it.
  filterKit_ = zev_library_open("hsiwhoru");
  if (!filterKit_)
    RecordDiagnostic("TDlgWin.SetupWindow", "Could not load WhoRU dll", 0);
  QTimer::singleShot(0, this, [this] { command(CmAbout); });
}

TZevDlg *TDlgWin::Catalog() const { return catalog_.data(); }

void TDlgWin::raiseCatalog() {
  TZevDlg *catalog = Catalog();
  if (!catalog)
    return;
  catalog->showNormal();
  catalog->raise();
  catalog->activateWindow();
}

bool TDlgWin::OpenCatalog(const QString &path, bool create) {
  if (Catalog()) {
    raiseCatalog();
    return false;
  }
  TZevDlg *catalog = (maker_ ? maker_ : makeCatalog)(path, create, this);
  if (!catalog)
    return false;
  if (!catalog->isOpen()) {
    delete catalog;
    return false;
  }
  catalog_ = catalog;
  // A catalog the user has closed is gone for the frame, even before it is
  // deleted.
  connect(catalog, &TZevDlg::closed, this, [this, catalog] {
    if (catalog_ == catalog)
      catalog_ = nullptr;
  });
  resetLowResourceWarning();
  catalog->show();
  catalog->raise();
  catalog->activateWindow();
  return true;
}

void TDlgWin::dropFiles(const QStringList &paths) {
  if (TZevDlg *catalog = Catalog()) {
    catalog->dropFiles(paths);
    return;
  }
  AppMessageBox("You must create (or Open) a *.BIF database first",
                "There are no unrolled Zebuns to drop into!", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

void TDlgWin::command(int id) {
  if (HelpModeOn()) {
    if (const int context = FrameCommandHelpContext(id)) {
      SetHelpMode(false);
      help::ShowContext(context);
    } else {
      AppMessageBox("Help not available for this topic", "Help Message", ZEV_MB_OK);
    }
    return;
  }
  switch (id) {
  case CmNew:
    newOrOpen(true);
    break;
  case CmOpen:
    newOrOpen(false);
    break;
  case CmExit:
    close();
    break;
  case CmAbout:
    about();
    break;
  case CmHelpContents:
    help::ShowContents();
    break;
  case CmUsingHelp:
    help::ShowUsingHelp();
    break;
  default:
    break;
  }
}

void TDlgWin::newOrOpen(bool forNew) {
  if (Catalog()) {
    raiseCatalog();
    return;
  }
  QString path = (chooser_ ? chooser_ : ChooseDatabaseFile)(this, databaseDirectory_, forNew);
  if (path.isEmpty())
    return;
  path = QDir(databaseDirectory_).absoluteFilePath(path);
  if (forNew && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
    path += QStringLiteral(".BIF");
  databasePath_ = path;
  databaseDirectory_ = QFileInfo(path).absolutePath();
  if (forNew) {
    if (QFileInfo::exists(path) &&
        AppMessageBox("Already exists...Overwrite?", utf8(path), ZEV_MB_OKCANCEL | ZEV_MB_ICONQUESTION) !=
            ZEV_IDOK)
      return;
  } else if (!QFileInfo::exists(path)) {
    // The open dialog offers to create a name that does not exist yet.
    const std::string text = utf8(path) + "\nThis file does not exist.\nCreate the file?";
    if (AppMessageBox(text, "Open", ZEV_MB_YESNO | ZEV_MB_ICONEXCLAMATION) != ZEV_IDYES)
      return;
  }
  OpenCatalog(path, forNew);
}

QString TDlgWin::ChooseDatabaseFile(QWidget *parent, const QString &directory, bool forNew) {
  QFileDialog dialog(parent);
  dialog.setObjectName(forNew ? QStringLiteral("newDatabaseDialog") : QStringLiteral("openDatabaseDialog"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(tr("Database Files (*.BIF *.bif)"));
  dialog.setDefaultSuffix(QStringLiteral("BIF"));
  dialog.setDirectory(directory);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // Qt's own dialog, so a name typed without extension always gets ".BIF".
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (dialog.exec() != QDialog::Accepted)
    return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void TDlgWin::about() {
  auto *backdrop = static_cast<FrameBackdrop *>(centralWidget());
  // Without a window manager a maximise request does nothing: take the
  // screen's working area first.
  if (!isMaximized() && screen())
    setGeometry(screen()->availableGeometry());
  showMaximized();
  paintingSuppressed_ = true;
  backdrop->setTitleShown(false);
  setWindowTitle(QString());
  (aboutRunner_ ? aboutRunner_ : runAbout)(this);
  setWindowTitle(QString::fromLatin1(kFrameTitle));
  paintingSuppressed_ = false;
  backdrop->setTitleShown(true);
}

void TDlgWin::checkResources() {
  const bool low = resourceCheck_ ? resourceCheck_() : ResourcesLow();
  if (!low) {
    lowWarned_ = false;  // the low period is over; the next one warns again
    return;
  }
  // A page already open would drop the note: try again at the next check.
  if (lowWarned_ || Ui().SystemPageOpen())
    return;
  lowWarned_ = true;
  Ui().ShowSystemNote(kPageResourcesLow);
}

void TDlgWin::setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
void TDlgWin::setCatalogMaker(CatalogMaker maker) { maker_ = std::move(maker); }
void TDlgWin::setAboutRunner(AboutRunner runner) { aboutRunner_ = std::move(runner); }
void TDlgWin::setResourceCheck(ResourceCheck check) { resourceCheck_ = std::move(check); }

void TDlgWin::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F1) {
    if (event->modifiers() & Qt::ShiftModifier)
      SetHelpMode(true);
    else
      help::ShowContents();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape && HelpModeOn()) {
    SetHelpMode(false);
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool TDlgWin::eventFilter(QObject *watched, QEvent *event) {
  // F1 on an open menu: help mode, and the highlighted item is chosen as if
  // with Enter, which then shows its help.
  if (event->type() == QEvent::KeyPress && (watched == fileMenu_ || watched == helpMenu_)) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_F1) {
      SetHelpMode(true);
      auto *menu = static_cast<QMenu *>(watched);
      if (menu->activeAction())
        QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

namespace {
QStringList localFiles(const QMimeData *mime) {
  QStringList files;
  if (!mime || !mime->hasUrls())
    return files;
  for (const QUrl &url : mime->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
      files << url.toLocalFile();
  return files;
}
}  // namespace

void TDlgWin::dragEnterEvent(QDragEnterEvent *event) {
  if (!localFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void TDlgWin::dropEvent(QDropEvent *event) {
  const QStringList files = localFiles(event->mimeData());
  if (files.isEmpty())
    return;
  event->acceptProposedAction();
  // The drop ends before the catalog's batch import or the box runs.
  QTimer::singleShot(0, this, [this, files] { dropFiles(files); });
}

void TDlgWin::timerEvent(QTimerEvent *event) {
  if (event->timerId() == resourceTimer_.timerId()) {
    checkResources();
    return;
  }
  QMainWindow::timerEvent(event);
}

void TDlgWin::closeEvent(QCloseEvent *event) {
  // The catalog closes first, with its own questions; while it refuses
  // (entries still waiting in the compression queue) the program stays.
  if (TZevDlg *catalog = Catalog()) {
    catalog->close();
    if (Catalog() && Catalog()->isVisible()) {
      event->ignore();
      return;
    }
  }
  resourceTimer_.stop();
  SetHelpMode(false);
  help::Quit();
  QMainWindow::closeEvent(event);
}

}  // namespace zev
