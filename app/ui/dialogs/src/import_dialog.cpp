// The import Open dialog.
#include <zev/ui/dialogs/import_dialog.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSet>
#include <QStyle>

#include <zev/support/date_format.h>
#include <zev/support/places.h>
#include <zev/support/text_routines.h>
#include <zev/ui/dialogs/file_dialogs.h>

#include "background_walk.h"
#include "dialog_parts.h"
#include "file_dialog_state.h"
#include "ui_importdialog.h"

namespace zev::ui {

namespace {

// Runs the Open dialog, with a file list, a folder tree, a type list and a name box that takes a
// name, a folder or a mask. Folder changes go through setDirectory(), which refreshes the tree and
// then lists either that folder alone or, through a background walk, its whole subtree. Walk
// results are relative to the current folder, so a walk is stopped before the folder or the
// listing changes. accept() decides from the typed text whether to list again, change folder or
// collect the selected rows and close.
constexpr int kHelpContext = 3;
// The row text is indented and holds just the last part of the path, so the full path travels with
// the item under this role.
constexpr int kPathRole = Qt::UserRole;

// The order of the file and directory lists: ignoring case, then by case.
bool ListOrder(const QString &a, const QString &b) {
  // Falling back to case means two different names never count as equal, so the order does not
  // depend on how the directory was read.
  const int c = QString::compare(a, b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

QStringList MaskEntries(const QString &mask) {
  QStringList entries;
  // "*.eps; *.ai;" gives "*.eps" and "*.ai": the blank is trimmed and the empty part after the
  // last semicolon is dropped.
  for (const QString &e : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts))
    entries << e.trimmed();
  return entries;
}

bool HasWildcard(const QString &text) {
  return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

// Restores the cursor however the listing ends.
class BusyCursor {
public:
  explicit BusyCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so each push needs exactly one pop; a copy would pop
  // twice.
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;
};

}  // namespace

struct ImportDialog::Private {
  Ui::ImportDialog form;
  // Absolute and cleaned, without a trailing slash except for the root itself.
  QString directory;
  QString mask;      // the mask the current directory is listed with
  QString lastName;  // the name read last from the file name box
  // Full paths in the file system's encoding, sorted and without duplicates; filled by accept()
  // just before the dialog closes.
  std::vector<std::string> selection;
  // Entry i belongs to row i of the place box; showPlace() and placeChosen() rely on that.
  std::vector<Place> places;
  BackgroundWalk walk;
  // Held while a walk runs; resetting it gives the normal cursor back.
  std::unique_ptr<BusyCursor> walkCursor;
  QSet<QString> walkListed;  // names the subdirectory listing holds
  bool walkCleared = false;  // the standard listing was replaced
};

ImportDialog::ImportDialog(QWidget *parent) : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  f.id1040->hide();  // the program never opens a file read-only
  for (int i = 1; i <= ImportTypeCount(); ++i)
    f.id1136->addItem(QString::fromStdString(ImportTypeName(i)));
  d_->places = ListPlaces();
  for (const Place &place : d_->places)
    f.id1137->addItem(QString::fromStdString(place.label), QFile::decodeName(QByteArray::fromStdString(place.path)));
  // Long names scroll instead of being cut.
  for (QListWidget *list : {f.id1120, f.id1121}) {
    // Batches of 2000 rows let a very long listing be laid out piece by piece while the dialog
    // keeps responding.
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(2000);
    list->installEventFilter(this);
  }

  connect(f.id1, &QPushButton::clicked, this, &ImportDialog::accept);
  connect(f.id2, &QPushButton::clicked, this, &ImportDialog::reject);
  connect(f.id1038, &QPushButton::clicked, this, [] { RequestHelp(kHelpContext); });
  connect(f.id883, &QPushButton::clicked, this, &ImportDialog::previewPressed);
  connect(f.id884, &QCheckBox::clicked, this, &ImportDialog::subdirectoriesClicked);
  connect(f.id1152, &QLineEdit::textChanged, this, &ImportDialog::nameChanged);
  // Only a current row that is also selected goes to the name box, so deselecting a row leaves the
  // text alone.
  connect(f.id1120, &QListWidget::itemSelectionChanged, this, [this] {
    QListWidgetItem *current = d_->form.id1120->currentItem();
    if (current && current->isSelected())
      d_->form.id1152->setText(current->text());
  });
  connect(f.id1120, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
    d_->form.id1152->setText(item->text());
    accept();
  });
  connect(f.id1121, &QListWidget::itemActivated, this, &ImportDialog::directoryActivated);
  connect(f.id1136, &QComboBox::activated, this, &ImportDialog::typeChosen);
  connect(f.id1137, &QComboBox::activated, this, &ImportDialog::placeChosen);
  connect(&d_->walk, &BackgroundWalk::found, this, &ImportDialog::walkFound);
  connect(&d_->walk, &BackgroundWalk::progress, this, &ImportDialog::walkProgress);
  connect(&d_->walk, &BackgroundWalk::finished, this, &ImportDialog::walkEnded);

  const int start = FileTypeIndex();
  // The shared index may come from another dialog's list, so it is checked here; anything outside
  // this list starts at the first type.
  f.id1136->setCurrentIndex(start >= 1 && start <= ImportTypeCount() ? start - 1 : 0);
  d_->mask = typeMask();
  // The file list is still empty, so nameChanged() returns at once and the mask is not taken for a
  // file name.
  f.id1152->setText(d_->mask);
  // Tries the last folder, then the home folder, then the root, and stops at the first that can be
  // read.
  if (!setDirectory(LastFileDirectory()) && !setDirectory(QDir::homePath()))
    setDirectory(QStringLiteral("/"));
  resize(sizeHint().expandedTo(QSize(760, 460)));
}

// Done while the widgets and the private data still exist, since stopping a walk rewrites the list
// and the status text.
ImportDialog::~ImportDialog() { stopWalk(); }

QString ImportDialog::directory() const { return d_->directory; }

int ImportDialog::typeIndex() const { return d_->form.id1136->currentIndex() + 1; }

const std::vector<std::string> &ImportDialog::selection() const { return d_->selection; }

bool ImportDialog::walking() const { return d_->walk.running(); }

QString ImportDialog::typeMask() const { return QString::fromStdString(ImportTypeMask(typeIndex())); }

void ImportDialog::setTypeIndex(int index) {
  if (index < 1 || index > ImportTypeCount())
    return;
  d_->form.id1136->setCurrentIndex(index - 1);
  // Setting the row from code does not emit activated(), so the change is passed on by hand.
  typeChosen(index - 1);
}

bool ImportDialog::setDirectory(const QString &path) {
  // A relative path starts from the current folder: "../b" seen from "/data/a" becomes "/data/b".
  // An absolute path is only cleaned.
  const QString clean = QDir::cleanPath(QDir(d_->directory).absoluteFilePath(path));
  const QFileInfo info(clean);
  // A refusal comes before anything is changed, so the old folder, its listing and a running walk
  // carry on.
  if (!info.isDir() || !QDir(clean).isReadable())
    return false;
  // Must come before the folder changes: the listed names are relative to the old folder, and
  // fullPath() joins them to the current one.
  stopWalk();
  d_->directory = clean;
  // Remembered at every change, so the next file dialog starts here even after a cancel.
  LastFileDirectory() = clean;
  auto &f = d_->form;
  showDirectoryPath();
  fillDirectoryList();
  showPlace();
  if (f.id884->isChecked()) {
    subdirectoryListing();
  } else {
    listDirectory();
  }
  return true;
}

// A long path is shortened in its middle to fit the label, so it never
// widens the dialog; the tooltip keeps it whole.
void ImportDialog::showDirectoryPath() {
  QLabel *label = d_->form.id1088;
  label->setToolTip(d_->directory);
  // At least 40 pixels are assumed, for a label that has little or no width yet.
  label->setText(label->fontMetrics().elidedText(d_->directory, Qt::ElideMiddle, std::max(label->width(), 40)));
}

void ImportDialog::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  showDirectoryPath();
}

QString ImportDialog::fullPath(const QString &name) const {
  // Leading slashes are dropped, so the result always lies below the current folder: "/x.bmp" in
  // "/data" gives "/data/x.bmp". Absolute input has to be handled by the caller.
  QString relative = name;
  while (relative.startsWith(QLatin1Char('/')))
    relative.remove(0, 1);
  // The root already ends in a slash; adding another would give "//x.bmp".
  return d_->directory.endsWith(QLatin1Char('/')) ? d_->directory + relative
                                                  : d_->directory + QLatin1Char('/') + relative;
}

// The files of the current directory that match the mask, as the plain
// listing shows them.
void ImportDialog::listDirectory() {
  stopWalk();
  auto &f = d_->form;
  // After stopWalk(), which leaves its own message in the label.
  f.walkStatus->clear();
  QDir dir(d_->directory);
  // QDir matches these without regard to case unless told otherwise, so "*.PCX" also finds
  // "a.pcx".
  dir.setNameFilters(MaskEntries(d_->mask));
  dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
  QStringList names = dir.entryList(dir.filter(), QDir::Unsorted);
  std::sort(names.begin(), names.end(), ListOrder);
  f.id1120->clear();
  f.id1120->addItems(names);
}

void ImportDialog::fillDirectoryList() {
  QListWidget *list = d_->form.id1121;
  list->clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  // The way down from the root to the current directory, then its folders.
  QStringList parts = d_->directory.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path = QStringLiteral("/");
  // Each level is indented by two blanks. For "/data/pics" the rows are "/", "data" with 2 blanks,
  // "pics" with 4, and the folders inside it with 6.
  auto add = [&](const QString &text, const QString &target, int depth, const QIcon &icon) {
    auto *item = new QListWidgetItem(icon, QString(depth * 2, QLatin1Char(' ')) + text, list);
    item->setData(kPathRole, target);
    item->setToolTip(target);
    return item;
  };
  QListWidgetItem *current = add(QStringLiteral("/"), path, 0, open);
  for (int i = 0; i < parts.size(); ++i) {
    // The first part follows the root directly, since `path` is already a slash then.
    path = (i == 0 ? QStringLiteral("/") : path + QLatin1Char('/')) + parts[i];
    current = add(parts[i], path, i + 1, open);
  }
  QDir dir(d_->directory);
  dir.setFilter(QDir::Dirs | QDir::NoDotAndDotDot);
  QStringList children = dir.entryList(dir.filter(), QDir::Unsorted);
  std::sort(children.begin(), children.end(), ListOrder);
  for (const QString &child : children)
    add(child, fullPath(child), static_cast<int>(parts.size()) + 1, closed);
  list->setCurrentItem(current);
}

// The place that holds the current directory: the longest path that leads
// to it.
void ImportDialog::showPlace() {
  int best = -1;
  qsizetype bestLength = -1;
  for (size_t i = 0; i < d_->places.size(); ++i) {
    const QString place = QFile::decodeName(QByteArray::fromStdString(d_->places[i].path));
    // The added slash keeps "/data" from claiming "/database"; the root is tested apart because it
    // holds every path.
    const bool holds = place == QLatin1String("/") || d_->directory == place ||
                       d_->directory.startsWith(place + QLatin1Char('/'));
    // The strict comparison leaves the first of two places with the same path selected.
    if (holds && place.size() > bestLength) {
      best = static_cast<int>(i);
      bestLength = place.size();
    }
  }
  if (best >= 0)
    d_->form.id1137->setCurrentIndex(best);
}

void ImportDialog::nameChanged(const QString &text) {
  auto &f = d_->form;
  // With no files listed, the name, the file details and the preview stay as they are.
  if (f.id1120->count() == 0)
    return;
  d_->lastName = text;
  if (text.isEmpty()) {
    f.id885->clear();
    f.id886->clear();
    f.id887->clear();
  } else {
    struct stat st {};
    if (::stat(QFile::encodeName(fullPath(text)).constData(), &st) == 0) {
      std::tm local {};
      const time_t mtime = st.st_mtim.tv_sec;
      localtime_r(&mtime, &local);
      f.id885->setText(QString::fromStdString(Int64ToTextWithSeparators(st.st_size)));
      // The tm fields count months from 0 and years from 1900, so 11 and 99 stand for December
      // 1999.
      f.id886->setText(QString::fromStdString(
          FormatDate("mm/dd/yy", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, true)));
      f.id887->setText(QString::fromStdString(
          FormatTime("hh:mm:ss", SecondsOfDay(local.tm_hour, local.tm_min, local.tm_sec), true)));
    }
  }
  // Typing or selecting passes an empty path to the preview; a real file goes there only from
  // previewPressed().
  f.id882->preview(QString());
}

void ImportDialog::previewPressed() {
  BusyCursor wait(Qt::WaitCursor);
  d_->form.id882->preview(fullPath(d_->lastName));
}

void ImportDialog::subdirectoriesClicked() {
  auto &f = d_->form;
  if (f.id884->isChecked()) {
    stopWalk();
    f.id884->setChecked(false);
    d_->mask = typeMask();
    f.id1152->setText(d_->mask);
    listDirectory();
  } else {
    subdirectoryListing();
  }
}

void ImportDialog::subdirectoryListing() {
  auto &f = d_->form;
  // Stops the previous walk first, while the names it listed are still there to be sorted and
  // counted; the resets below would lose them.
  stopWalk();
  // A walk uses the chosen type's mask, so a mask typed by hand is replaced.
  d_->mask = typeMask();
  f.id1152->setText(d_->mask);
  f.id884->setChecked(true);
  d_->walkListed.clear();
  d_->walkCleared = false;
  // The busy cursor, unlike the wait cursor used for the preview, tells the user that the dialog
  // can still be worked with.
  d_->walkCursor = std::make_unique<BusyCursor>(Qt::BusyCursor);
  f.walkStatus->setText(tr("Searching the subdirectories... Press Esc to stop."));
  d_->walk.start(d_->directory, d_->mask);
}

void ImportDialog::walkFound(const QStringList &relativePaths) {
  QListWidget *list = d_->form.id1120;
  if (!d_->walkCleared) {
    // The standard listing stays unless the walk finds something.
    list->clear();
    d_->walkCleared = true;
  }
  // A name reported before is skipped, and the new ones of a report are added in one call.
  QStringList fresh;
  for (const QString &name : relativePaths) {
    if (!d_->walkListed.contains(name)) {
      d_->walkListed.insert(name);
      fresh << name;
    }
  }
  list->addItems(fresh);
}

void ImportDialog::walkProgress(int directories, int files) {
  d_->form.walkStatus->setText(tr("Searching the subdirectories: %1 files in %2 folders... Press Esc to stop.")
                                   .arg(QString::fromStdString(IntToTextWithSeparators(files)),
                                        QString::fromStdString(IntToTextWithSeparators(directories))));
}

void ImportDialog::walkEnded(bool completed) {
  auto &f = d_->form;
  d_->walkCursor.reset();
  // Before the status text, though the count shown there comes from the set and not from the rows.
  sortWalkListing();
  if (!completed)
    f.walkStatus->setText(tr("This folder cannot be read."));
  else if (d_->walkListed.isEmpty())
    f.walkStatus->setText(tr("No matching files in this folder or its subdirectories."));
  else
    f.walkStatus->setText(tr("%1 files in this folder and its subdirectories.")
                              .arg(QString::fromStdString(IntToTextWithSeparators(
                                  static_cast<int32_t>(d_->walkListed.size())))));
  emit walkFinished();
}

// Walk order while the walk runs, the list's order once it ends; what the
// user has selected meanwhile stays selected.
void ImportDialog::sortWalkListing() {
  QListWidget *list = d_->form.id1120;
  if (d_->walkCleared) {
    QSet<QString> selected;
    // Kept by text, because clear() deletes the items themselves.
    for (const QListWidgetItem *item : list->selectedItems())
      selected.insert(item->text());
    const QString current = list->currentItem() ? list->currentItem()->text() : QString();
    QStringList names = d_->walkListed.values();
    std::sort(names.begin(), names.end(), ListOrder);
    // Without this, putting the selection back would report selection changes and overwrite what
    // is in the name box.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(names);
    for (int i = 0; i < list->count(); ++i) {
      QListWidgetItem *item = list->item(i);
      if (item->text() == current)
        list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
      if (selected.contains(item->text()))
        item->setSelected(true);
    }
  }
}

void ImportDialog::stopWalk() {
  // Does nothing without a running walk, so callers need not check first.
  if (!d_->walk.running())
    return;
  // The walk ends before the rows are sorted and counted. This path does not emit walkFinished
  // itself; walkEnded() does.
  d_->walk.stop();
  d_->walkCursor.reset();
  sortWalkListing();
  d_->form.walkStatus->setText(tr("Stopped: %1 files listed.")
                                   .arg(QString::fromStdString(IntToTextWithSeparators(
                                       static_cast<int32_t>(d_->walkListed.size())))));
}

void ImportDialog::directoryActivated(QListWidgetItem *item) {
  if (!item)
    return;
  const QString target = item->data(kPathRole).toString();
  if (target != d_->directory)
    setDirectory(target);  // lists again, through the walk when 884 is checked
  else if (d_->form.id884->isChecked())
    subdirectoryListing();
}

void ImportDialog::typeChosen(int) {
  auto &f = d_->form;
  // With the box checked, the subtree is searched again for the new type; subdirectoryListing()
  // fills in the mask and checks the box again.
  if (f.id884->isChecked()) {
    f.id1152->clear();
    f.id884->setChecked(false);
    subdirectoryListing();
    return;
  }
  d_->mask = typeMask();
  f.id1152->setText(d_->mask);
  listDirectory();
}

void ImportDialog::placeChosen(int row) {
  if (row < 0 || static_cast<size_t>(row) >= d_->places.size())
    return;
  // If the place cannot be opened, the box goes back to the one that holds the folder still shown.
  if (!setDirectory(d_->form.id1137->itemData(row).toString()))
    showPlace();
}

void ImportDialog::collectSelection() {
  QListWidget *list = d_->form.id1120;
  std::vector<std::string> chosen;
  // Takes every selected row, not the text of the name box; with nothing selected the result is
  // empty.
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem *item = list->item(i);
    if (item->isSelected())
      chosen.push_back(QFile::encodeName(fullPath(item->text())).toStdString());
  }
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  // Replaces the earlier selection as a whole, so nothing is left over from a previous run.
  d_->selection = std::move(chosen);
  list->clearSelection();
}

void ImportDialog::accept() {
  auto &f = d_->form;
  const QString text = f.id1152->text().trimmed();
  if (HasWildcard(text)) {
    // A typed mask, perhaps with a folder before it: list with it.
    const int slash = static_cast<int>(text.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0 && !setDirectory(slash == 0 ? QStringLiteral("/") : text.left(slash)))
      return;
    // setDirectory() may just have started a walk and put the type's mask in the box; the typed
    // mask takes over from both.
    stopWalk();
    f.id884->setChecked(false);
    d_->mask = text.mid(slash + 1);
    f.id1152->setText(d_->mask);
    listDirectory();
    return;
  }
  // A text starting with a slash is tested as it stands, since fullPath() would put it below the
  // current folder.
  if (!text.isEmpty() && QFileInfo(text.startsWith(QLatin1Char('/')) ? text : fullPath(text)).isDir()) {
    setDirectory(text);
    // The box shows the mask again, so the next OK does not take the folder name for input.
    f.id1152->setText(d_->mask);
    return;
  }
  // Ends the walk before the rows are read; the sorting this causes keeps the user's selection.
  stopWalk();
  collectSelection();
  QDialog::accept();
}

void ImportDialog::reject() {
  // While a walk runs, the first Esc or Cancel only ends the search and keeps what was found; the
  // next one closes the dialog.
  if (walking()) {
    stopWalk();
    return;
  }
  QDialog::reject();
}

void ImportDialog::closeEvent(QCloseEvent *event) {
  // QDialog's close handling calls reject(), which would just stop a running walk and leave the
  // window open; with the walk already ended it closes.
  stopWalk();
  QDialog::closeEvent(event);
}

bool ImportDialog::eventFilter(QObject *watched, QEvent *event) {
  // Enter in the directory list opens the folder; it does not press OK.
  if (watched == d_->form.id1121 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // With no current row this passes null, which directoryActivated() ignores. The key counts
      // as handled either way, so the default button never sees it.
      directoryActivated(d_->form.id1121->currentItem());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace zev::ui
