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
#include <QWindowStateChangeEvent>
#include <QTimer>
#include <QUrl>

#include <zev/catalog/help_mode.h>
#include <zev/catalog/recent_files.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/help/help.h>
#include <zev/host.h>
#include <zev/metafile/filter_bridge.h>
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

bool DatabaseFolderUsable(const QString &path) {
  const QFileInfo file(path);
  const QFileInfo folder(file.absolutePath());
  std::string problem;
  if (!folder.exists())
    problem = "The folder " + utf8(QDir::toNativeSeparators(folder.absoluteFilePath())) + " does not exist.";
  else if (!folder.isDir())
    problem = utf8(QDir::toNativeSeparators(folder.absoluteFilePath())) + " is not a folder.";
  else if (!file.exists() && !folder.isWritable())
    problem = "The folder " + utf8(QDir::toNativeSeparators(folder.absoluteFilePath())) +
              " cannot be written to, so no database can be made there.";
  if (problem.empty())
    return true;
  AppMessageBox(utf8(path) + "\n" + problem + "\nChoose a database in a folder that exists and can be written to.",
                "Unable to open database", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
  return false;
}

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

QRect RestoredFrameGeometry(const QRect &available, const QMargins &frame) {
  // Three quarters of the working area, centred, with the window manager's
  // frame (title bar included) inside the area.
  const int width = std::max(1, available.width() * 3 / 4 - frame.left() - frame.right());
  const int height = std::max(1, available.height() * 3 / 4 - frame.top() - frame.bottom());
  const int outerWidth = width + frame.left() + frame.right();
  const int outerHeight = height + frame.top() + frame.bottom();
  const int left = available.left() + std::max(0, (available.width() - outerWidth) / 2);
  const int top = available.top() + std::max(0, (available.height() - outerHeight) / 2);
  return {left + frame.left(), top + frame.top(), width, height};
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
  if (filterKitLoaded_) {
    ReleaseFilterKit();
    filterKitLoaded_ = false;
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
  recentSeparator_ = fileMenu_->addSeparator();
  exitSeparator_ = fileMenu_->addSeparator();
  add(fileMenu_, CmExit, tr("E&xit"));
  refreshRecentFiles(RecentFiles::Load());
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

void TDlgWin::refreshRecentFiles(const QStringList &files) {
  for (QAction *action : recentActions_) {
    fileMenu_->removeAction(action);
    // It may be the action being triggered now: it goes once that is over.
    action->setObjectName(QString());
    action->deleteLater();
  }
  recentActions_.clear();
  int n = 0;
  for (const QString &file : files) {
    ++n;
    // "&1 name  (folder)": the name first, so four entries stay readable.
    const QFileInfo info(file);
    QString text = QStringLiteral("&%1 %2  (%3)").arg(n).arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    auto *action = new QAction(text, fileMenu_);
    action->setObjectName(QStringLiteral("recent%1").arg(n));
    action->setData(file);
    action->setToolTip(file);
    connect(action, &QAction::triggered, this, [this, file] { openRecent(file); });
    fileMenu_->insertAction(exitSeparator_, action);
    recentActions_.push_back(action);
  }
  recentSeparator_->setVisible(!recentActions_.isEmpty());
}

QStringList TDlgWin::recentFiles() const {
  QStringList files;
  for (const QAction *action : recentActions_)
    files << action->data().toString();
  return files;
}

void TDlgWin::openRecent(const QString &path) {
  if (HelpModeOn()) {
    AppMessageBox("Help not available for this topic", "Help Message", ZEV_MB_OK);
    return;
  }
  if (Catalog()) {
    raiseCatalog();
    return;
  }
  if (!QFileInfo(path).isFile()) {
    AppMessageBox(utf8(path) + "\nThis database no longer exists. It is removed from the list.", "Open",
                  ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    refreshRecentFiles(RecentFiles::Remove(path));
    return;
  }
  databasePath_ = path;
  databaseDirectory_ = QFileInfo(path).absolutePath();
  OpenCatalog(path, false);
}

void TDlgWin::setStartupDatabase(const QString &path) {
  startupDatabase_ = path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void TDlgWin::openStartupDatabase() {
  const QString path = startupDatabase_;
  startupDatabase_.clear();
  if (path.isEmpty() || Catalog())
    return;
  databasePath_ = path;
  databaseDirectory_ = QFileInfo(path).absolutePath();
  // A name that does not exist yet becomes a new database, as Open offers.
  OpenCatalog(path, !QFileInfo::exists(path));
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
  // The vector filter kit: without it the program runs on, with no vector
  // conversion.
  filterKitLoaded_ = LoadFilterKit();
  if (!filterKitLoaded_)
    RecordDiagnostic("TDlgWin.SetupWindow", "Could not load WhoRU dll", 0);
  QTimer::singleShot(0, this, [this] {
    command(CmAbout);
    // A database named on the command line opens once the About box is closed.
    openStartupDatabase();
  });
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
  if (!DatabaseFolderUsable(path))
    return false;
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
  refreshRecentFiles(RecentFiles::Add(path));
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
  // A folder that is not there is refused before any question about the file.
  if (!DatabaseFolderUsable(path))
    return;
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
  // Wide enough for the name, size, type and date columns to show whole.
  dialog.resize(860, 500);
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

void TDlgWin::changeEvent(QEvent *event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange)
    return;
  const auto *change = static_cast<QWindowStateChangeEvent *>(event);
  const bool wasMaximised = change->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
  if (!wasMaximised || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
    return;
  // Restored from maximised: the size it had before filled the screen, so
  // it gets a normal size inside the working area, title bar on screen.
  QTimer::singleShot(0, this, [this] { placeRestored(); });
}

void TDlgWin::placeRestored() {
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
    return;
  const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!where)
    return;
  const QRect available = where->availableGeometry();
  const QRect outer = frameGeometry();
  const bool fits = available.contains(outer) && outer.width() < available.width() &&
                    outer.height() < available.height();
  if (fits)
    return;
  const QMargins frame(geometry().left() - outer.left(), geometry().top() - outer.top(),
                       outer.right() - geometry().right(), outer.bottom() - geometry().bottom());
  setGeometry(RestoredFrameGeometry(available, frame));
}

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
