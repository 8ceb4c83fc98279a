/*
 * Builds and runs the catalog window of one database. The constructor opens the file, reads a
 * summary of each record into infoList_ and closes the file again; when opening fails, no controls
 * are built and open_ stays false. Buttons, keys and drops go to command objects, which reach back
 * through this window's host methods, while the Ui seam sends it status texts and scroll positions
 * as catalog target. Closing runs through tryClose, which may refuse, then finishClose and
 * shutdown, where compression ends before the database is compacted.
 */
#include "zev/catalog/zev_dlg.h"

#include <QApplication>
#include <algorithm>
#include <climits>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <zev/mci/video_surface.h>
#include <zev/ui/controls/video_window.h>
#include <zev/catalog/comp_dlg.h>
#include <zev/catalog/copy_command.h>
#include <zev/catalog/delete_command.h>
#include <zev/catalog/export_command.h>
#include <zev/catalog/ole_command.h>
#include <zev/catalog/help_mode.h>
#include <zev/catalog/import_commands.h>
#include <zev/catalog/qt_ui.h>
#include <zev/catalog/search_command.h>
#include <zev/help/help.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/resources/artwork.h>
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_session.h>
#include <zev/store/summary_scan.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/panels.h>
#include <zev/ui/controls/slide_window.h>

#include "command_state.h"
#include "entry_list.h"
#include "full_view.h"
#include "zev_dlg_purge.h"

namespace zev {

namespace {

constexpr int kMinimisedBitmap = 889;
constexpr int kNoteLimit = 4096;
// Cuts the selected key with substr, so it counts bytes and not characters.
constexpr int kListedTextLimit = 79;

// The info panel texts, in the order ShowInfo clears them.
constexpr int kInfoIds[7] = {451, 457, 452, 453, 454, 455, 456};

// 476 becomes "id476". control() looks widgets up by this name and helpOnControl reads the number
// back out of it, so the form must stay the same in all three.
QString IdName(int id) { return QStringLiteral("id%1").arg(id); }

QLabel *MakeText(int id, QWidget *parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  auto *label = new QLabel(parent);
  label->setObjectName(IdName(id));
  label->setAlignment(align);
  // File names, keys and status texts come from data; as plain text, angle brackets in them are
  // shown and not taken as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel *MakeCaption(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

struct TZevDlg::Impl {
  // Slot i belongs to kInfoIds[i], and ShowInfo addresses the labels by slot: 0 is the file, 1 the
  // key, 6 the dimensions.
  QLabel *info[7] = {};
  QLabel *status = nullptr;        // 450
  QLabel *pageCounter = nullptr;   // 497
  QLabel *imageCounter = nullptr;  // 498
  QRadioButton *sort[4] = {};      // 878..881
  QButtonGroup *sortGroup = nullptr;
  ui::SlideWindow *slide = nullptr;
  // Keyed by command id, for connecting the clicks and for enabling the buttons.
  QHash<int, QAbstractButton *> buttons;
  // Set when the text in the note edit changes; SetNoteText clears it.
  bool noteModified = false;
  // True only while SetNoteText fills the edit, so that the change is not counted as the user's.
  bool settingNote = false;
  // Remembers whether the F1 hook was installed, so shutdown removes only a hook that is there.
  bool hooked = false;
};

// The order matters: the database first, then the controls, then the command objects that use
// both, then the connections. Listing comes after the connections, so selecting the first entry
// already fills the info panel.
TZevDlg::TZevDlg(const QString &path, bool create, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Impl>()) {
  // The clip window of the Full button on a video entry.
  mci::SetDefaultVideoWindow([](int width, int height) { return ui::OpenDefaultVideoWindow(nullptr, width, height); });
  setObjectName(QStringLiteral("dlg400"));
  setModal(false);
  setWindowTitle(QStringLiteral("Windows Bitmap Database"));
  setSizeGripEnabled(false);
  // Made absolute, so a later change of the working directory does not matter. openDatabase, the
  // window title and purge all read the path back from there.
  SetDatabasePath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdString());

  openDatabase(create);
  // Leaves an object without controls or commands. Its shutdown does nothing, because open_ is
  // false.
  if (!open_)
    return;

  buildControls();
  // Made before print_ and import_, which are given a reference to it.
  displayed_ = std::make_unique<zev::DisplayedEntry>(*this);
  displayed_->ProbeMediaDevices();
  print_ = std::make_unique<zev::CatalogPrint>(*this, *displayed_);
  delete_ = std::make_unique<DeleteCommand>(*this);
  search_ = std::make_unique<SearchCommand>(*this);
  export_ = std::make_unique<ExportCommand>(*this);
  ole_ = std::make_unique<OleCommand>(*this);
  import_ = new ImportCommands(*displayed_, *this, this);
  connectControls();
  // From here on, texts and scroll positions sent to Ui() arrive in this window's controls, which
  // therefore must exist already.
  SetCatalogTarget(this);

  // Set-up: the window centred, F1 help on the controls, files dropped accepted.
  Ui().SetWaitCursor(true);
  // Gives the window its size before the centre is worked out from rect().
  adjustSize();
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  d_->hooked = InstallF1Hook(this, [this](QWidget *control) { helpOnControl(control); });
  setAcceptDrops(true);

  Ui().SetPageScrollRange(1, 10, false);
  Ui().SetPageScrollPos(1, false);
  listEntries();

  // Until this point compressionQueue() returns null, so code that runs during set-up must accept
  // having no queue.
  compPie_ = new TCompDlg(*this, this);
  if (!compPie_->Setup())
    RecordDiagnostic("TZevDlg.SetupWindow", "Could not create CompPie", 0);

  UpdateImageCount();
  UpdateCommandButtons();
  setWindowTitle(QStringLiteral("Zevpix v2.1 File: ") + DatabasePath() +
                 (DatabaseReadOnly() ? QStringLiteral(" (read-only)") : QString()));
  Ui().SetWaitCursor(false);
}

// After a normal close shutdown has run already, and its flag makes this second call return at
// once.
TZevDlg::~TZevDlg() { shutdown(); }

void TZevDlg::shutdown() {
  if (!open_ || shutDown_)
    return;
  // Set before anything is taken apart, so selection, count and button handlers that fire
  // meanwhile return early.
  shutDown_ = true;
  if (d_->hooked)
    RemoveF1Hook(this);
  d_->hooked = false;
  setAcceptDrops(false);
  // print_ and import_ were given a reference to the displayed entry, so both go before
  // displayed_.
  print_.reset();
  delete import_;
  import_ = nullptr;
  displayed_.reset();
  // The compression thread ends before the database is compacted, so nothing
  // else opens the file meanwhile.
  delete compPie_;
  // From now on compressionQueue() returns null.
  compPie_ = nullptr;
  purge();
  // Done with the database: the journal kept beside it between stores goes.
  TRezFile::ReleaseKeptJournals();
  // The model was built on infoList_, so its rows are emptied before the summaries behind them go.
  if (model_ != nullptr)
    model_->clear();
  infoList_.Clear();
  // Another catalog may have registered itself meanwhile, and its registration must stay.
  if (CatalogTarget() == this)
    SetCatalogTarget(nullptr);
  removeScratchFiles();
}

QString TZevDlg::DatabasePath() const { return QString::fromStdString(zev::DatabasePath()); }

// ---- Opening and listing ------------------------------------------------------

void TZevDlg::openDatabase(bool create) {
  const std::string &path = zev::DatabasePath();
  // A path without a file gets a new database even when create is false.
  const bool make = create || !FileExists(path);
  if (!OpenRezFile(make ? TSafeStream::Mode::Create : TSafeStream::Mode::ReadWrite)) {
    const auto outcome = LastOpenReport().outcome;
    // Only a file in use gets its own message. A cancelled open and a damaged file stay quiet
    // here, and other failures show the system note.
    if (outcome == TRezOpenReport::Outcome::InUse)
      AppMessageBox(path + "\nThe database is in use by another program.\nTry again when it has finished.",
                    "Zevpix", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    else if (outcome != TRezOpenReport::Outcome::Cancelled && outcome != TRezOpenReport::Outcome::Damaged)
      Ui().ShowSystemNote(1);  // a damaged database: the user has answered, or been told why it was not repaired
    return;
  }
  // listEntries sizes its table and its progress window by this count.
  entryCount_ = CurrentRezFile()->Count();
  // Set nowhere else. The constructor, the close path and the list methods test it to tell a
  // working catalog from one that failed to open.
  open_ = true;
}

// Works on the file openDatabase left open and closes it at the end, so the database is not held
// open while the user browses.
void TZevDlg::listEntries() {
  TRezFile *file = CurrentRezFile();
  // Ten entries or fewer are listed without a progress window. When ProgressBegin refuses, the
  // flag is false too, so no step or end call follows.
  const bool withProgress = entryCount_ > 10 && Ui().ProgressBegin("Opening database...", entryCount_);
  // Mode 2 is the File button, since the group ids are the button index plus 1. Checking the
  // button by program sends no idClicked, so the list is not rebuilt here.
  SetSortMode(2);
  d_->sort[1]->setChecked(true);

  // The records are read in one pass in file order; each summary keeps its
  // thumbnail as stored (the list decodes the rows it draws), and the
  // summaries go into InfoList in one sort, in the order of their keys.
  std::vector<std::unique_ptr<TInfoObj>> listed(static_cast<size_t>(std::max(entryCount_, 0)));
  int read = 0;
  if (file != nullptr)
    ScanSummaries(*file, [&](int item, TBitmapRecord *record) {
      // The table has entryCount_ places, so an item beyond them must not be written.
      if (item >= entryCount_)
        return;
      // The key is taken from the file and not from the record, so a record that could not be read
      // can still be named in the diagnostic.
      const std::string &key = file->KeyAt(item);
      if (withProgress) {
        Ui().ProgressLines("Loading...", key);
        Ui().ProgressStep(++read);  // listing runs to the end even when aborted
      }
      if (record != nullptr)
        listed[static_cast<size_t>(item)] = MakeListedInfo(*record);
      if (!listed[static_cast<size_t>(item)])
        // An unreadable record or one of an unknown type: nothing to list.
        RecordDiagnostic("TZevDlg.SetupWindow", "Could not Get " + key, item);
    });
  if (withProgress)
    Ui().ProgressEnd();
  infoList_.InsertAll(std::move(listed));

  if (infoList_.Count() > 0) {
    // No new sort is needed, because InsertAll has just put the summaries in order.
    RebuildList(false);
    list_->setCurrentIndex(model_->index(model_->rowCount() - 1));
    // Leaves the first entry selected, and the selection change fills the info panel and the
    // counter.
    list_->setCurrentIndex(model_->index(0));
    list_->scrollToTop();
  }
  if (!CloseRezFile())
    RecordDiagnostic("TZevDlg.SetupWindow", "Could not CloseRezFile", 0);
}

// ---- Controls -------------------------------------------------------------------

void TZevDlg::buildControls() {
  // Column 0 holds the list, column 1 the slide and the note, column 2 the info panel above the
  // buttons. The status line runs below all three in row 2.
  auto *grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 6);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);

  // Left: the entry list and its image counter.
  auto *left = new QVBoxLayout;
  model_ = new EntryListModel(infoList_, this);
  list_ = new QListView(this);
  list_->setObjectName(IdName(490));
  list_->setModel(model_);
  model_->watch(list_);
  list_->setItemDelegate(new EntryListDelegate(list_));
  // Lets the view measure one row for all, which keeps a long list quick to lay out.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  const int frame = 2 * list_->frameWidth();
  // Room for one item, both frame edges and the scroll bar. The bar is always shown, so the width
  // does not depend on the number of entries.
  list_->setFixedWidth(EntryListModel::kItemWidth + frame +
                       list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  // Four rows fit even at the smallest window size.
  list_->setMinimumHeight(4 * EntryListModel::kItemHeight + frame);
  list_->setFocusPolicy(Qt::StrongFocus);
  // Brings the list's key presses to eventFilter, which handles Enter and Delete.
  list_->installEventFilter(this);
  left->addWidget(list_, 1);
  d_->imageCounter = MakeText(498, this, Qt::AlignCenter);
  left->addWidget(d_->imageCounter);
  left->addWidget(MakeCaption(QStringLiteral("Image(s)"), this), 0, Qt::AlignHCenter);
  grid->addLayout(left, 0, 0, 2, 1);

  // Middle: the slide in its frame, the page scroll bar and counter, the note.
  auto *slideFrame = new ui::Panel(ui::Panel::Kind::Sunken, this);
  slideFrame->setObjectName(IdName(480));
  auto *slideBox = new QVBoxLayout(slideFrame);
  slideBox->setContentsMargins(4, 4, 4, 4);
  d_->slide = new ui::SlideWindow(slideFrame);
  d_->slide->setObjectName(IdName(475));
  // The slide's box is its smallest size: it grows with the window.
  d_->slide->setMinimumSize(ui::SlideWindow::kAreaWidth, ui::SlideWindow::kAreaHeight);
  d_->slide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  slideBox->addWidget(d_->slide, 1);
  auto *pageRow = new QHBoxLayout;
  pageScroll_ = new QScrollBar(Qt::Horizontal, slideFrame);
  pageScroll_->setObjectName(IdName(479));
  pageScroll_->setRange(1, 10);
  pageScroll_->setValue(1);
  pageScroll_->setPageStep(1);
  // A page is loaded once the slider is let go, not for every page it passes.
  pageScroll_->setTracking(false);
  pageRow->addWidget(pageScroll_, 1);
  auto *pageBox = new QVBoxLayout;
  pageBox->setSpacing(0);
  pageBox->addWidget(MakeCaption(QStringLiteral("Page:"), slideFrame), 0, Qt::AlignHCenter);
  d_->pageCounter = MakeText(497, slideFrame, Qt::AlignCenter);
  d_->pageCounter->setMinimumWidth(64);
  pageBox->addWidget(d_->pageCounter);
  pageRow->addLayout(pageBox);
  slideBox->addLayout(pageRow);
  auto *middle = new QVBoxLayout;
  middle->addWidget(slideFrame, 3);
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(IdName(476));
  // Tab leaves the edit for the next control instead of typing a tab into the note.
  note_->setTabChangesFocus(true);
  note_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  note_->setMinimumHeight(72);
  middle->addWidget(note_, 1);
  grid->addLayout(middle, 0, 1, 2, 1);

  // Right, top: the info panel and the sort order.
  auto *infoFrame = new ui::Panel(ui::Panel::Kind::Sunken, this);
  infoFrame->setObjectName(IdName(482));
  auto *infoGrid = new QGridLayout(infoFrame);
  infoGrid->setContentsMargins(6, 6, 6, 6);
  infoGrid->setVerticalSpacing(2);
  for (int i = 0; i < 7; ++i) {
    d_->info[i] = MakeText(kInfoIds[i], infoFrame);
    // Slot 5, the colour count, sits in the narrow caption column, so it gets a smaller width than
    // the others.
    d_->info[i]->setMinimumWidth(i == 5 ? 64 : 150);
  }
  infoGrid->addWidget(MakeCaption(QStringLiteral("File:"), infoFrame), 0, 0);
  infoGrid->addWidget(d_->info[0], 0, 1, 1, 2);
  infoGrid->addWidget(MakeCaption(QStringLiteral("Key:"), infoFrame), 1, 0);
  infoGrid->addWidget(d_->info[1], 1, 1, 1, 2);
  infoGrid->addWidget(MakeCaption(QStringLiteral("Size:"), infoFrame), 2, 0);
  infoGrid->addWidget(d_->info[2], 2, 1, 1, 2);
  infoGrid->addWidget(d_->info[3], 3, 1, 1, 2);
  infoGrid->addWidget(MakeCaption(QStringLiteral("Comp:"), infoFrame), 4, 0);
  infoGrid->addWidget(d_->info[4], 4, 1, 1, 2);
  infoGrid->addWidget(MakeCaption(QStringLiteral("Colors"), infoFrame), 5, 0);
  infoGrid->addWidget(d_->info[5], 6, 0);
  infoGrid->addWidget(d_->info[6], 6, 1, 1, 2);
  infoGrid->setColumnStretch(1, 1);

  auto *sortFrame = new ui::Panel(ui::Panel::Kind::Sunken, this);
  sortFrame->setObjectName(IdName(484));
  auto *sortBox = new QHBoxLayout(sortFrame);
  sortBox->setContentsMargins(6, 4, 6, 4);
  sortBox->addWidget(MakeCaption(QStringLiteral("Sort by:"), sortFrame));
  d_->sortGroup = new QButtonGroup(this);
  const char *sortNames[4] = {"Key", "File", "Type", "Method"};
  for (int i = 0; i < 4; ++i) {
    d_->sort[i] = new QRadioButton(QString::fromLatin1(sortNames[i]), sortFrame);
    d_->sort[i]->setObjectName(IdName(878 + i));
    // The id is also the sort mode that onSortButton passes on: Key 1, File 2, Type 3, Method 4.
    d_->sortGroup->addButton(d_->sort[i], i + 1);
    sortBox->addWidget(d_->sort[i]);
  }
  auto *rightTop = new QVBoxLayout;
  rightTop->addWidget(infoFrame);
  rightTop->addWidget(sortFrame);
  rightTop->addStretch(1);
  grid->addLayout(rightTop, 0, 2);

  // Right, bottom: the picture buttons and the command buttons.
  auto *buttonFrame = new ui::Panel(ui::Panel::Kind::Raised, this);
  buttonFrame->setObjectName(IdName(485));
  auto *buttonGrid = new QGridLayout(buttonFrame);
  buttonGrid->setContentsMargins(6, 6, 9, 6);
  buttonGrid->setSpacing(4);
  // Registers a button under its id, both as object name and in the table. connectControls and
  // UpdateCommandButtons find only buttons that went through here.
  auto addButton = [this](QAbstractButton *button, int id) {
    button->setObjectName(IdName(id));
    d_->buttons.insert(id, button);
    // In a dialog, push buttons are auto-default, so Enter in another control could press one of
    // them.
    if (auto *push = qobject_cast<QPushButton *>(button))
      push->setAutoDefault(false);
    return button;
  };
  auto *show = addButton(new ui::BitButton(458, 1002, 5002, 3002, buttonFrame), 458);
  auto *full = addButton(new ui::BitButton(459, 1001, 5001, 3001, buttonFrame), 459);
  auto *video = addButton(new ui::BitButton(461, 1004, 1004, 1004, buttonFrame), 461);
  auto *play = addButton(new ui::BitButton(462, 1005, 1005, 1005, buttonFrame), 462);
  auto *record = addButton(new ui::BitButton(463, 1006, 1006, 1006, buttonFrame), 463);
  show->setToolTip(QStringLiteral("Show the selected entry"));
  full->setToolTip(QStringLiteral("Full-resolution view"));
  auto *pictures = new QHBoxLayout;
  pictures->setSpacing(6);
  pictures->addWidget(show, 0, Qt::AlignTop);
  auto *pictureColumn = new QVBoxLayout;
  pictureColumn->setSpacing(4);
  pictureColumn->addWidget(full, 0, Qt::AlignLeft);
  auto *media = new QHBoxLayout;
  media->setSpacing(2);
  media->addWidget(video);
  media->addWidget(play);
  media->addWidget(record);
  media->addStretch(1);
  pictureColumn->addLayout(media);
  pictures->addLayout(pictureColumn, 1);
  buttonGrid->addLayout(pictures, 0, 0, 1, 3);
  const struct {
    int id;
    const char *text;
  } commands[] = {{407, "&Save"},  {408, "&Delete"}, {409, "&Print"},  {403, "Import"}, {404, "&Export"},
                  {874, "OLE"},    {460, "&Search"}, {478, "Status"},  {401, "&Close"}};
  int n = 0;
  for (const auto &c : commands) {
    auto *button = addButton(new QPushButton(QString::fromLatin1(c.text), buttonFrame), c.id);
    // Three buttons to a row, below the pictures in row 0. Close is the ninth, n = 8, and lands in
    // row 1 + 8 / 3 = 3, column 8 % 3 = 2.
    buttonGrid->addWidget(button, 1 + n / 3, n % 3);
    ++n;
  }
  for (int column = 0; column < 3; ++column)
    buttonGrid->setColumnStretch(column, 1);
  // Row 4 holds nothing and takes the spare height, so the buttons stay together at the top.
  buttonGrid->setRowStretch(4, 1);
  grid->addWidget(buttonFrame, 1, 2);

  d_->status = MakeText(450, this);
  d_->status->setFrameShape(QFrame::Panel);
  d_->status->setFrameShadow(QFrame::Sunken);
  d_->status->setMinimumHeight(d_->status->fontMetrics().height() + 6);
  grid->addWidget(d_->status, 2, 0, 1, 3);
  // Extra width goes to the slide and note column, extra height to row 1, which the list and the
  // slide both span.
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);

  // Tab goes from the list to the note and on through the buttons.
  setTabOrder(list_, note_);

  setWindowIcon(QIcon(res::Bitmap(kMinimisedBitmap, devicePixelRatioF())));
  ui::ApplyDialogLook(this);
}

bool TZevDlg::eventFilter(QObject *watched, QEvent *event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    // Enter on the numeric keypad carries the keypad modifier and still counts as plain. With
    // Ctrl, Shift or another modifier the list handles the key itself.
    if (key->modifiers() & ~(Qt::KeypadModifier)) {
      return QDialog::eventFilter(watched, event);
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter shows the selected entry, as a double click does.
      onDoubleClicked();
      // True ends the key here, so the list does not act on it a second time.
      return true;
    case Qt::Key_Delete:
      onListDelete();
      return true;
    default:
      break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TZevDlg::onListDelete() {
  // The Delete key runs the Delete command, when the catalog offers it.
  QAbstractButton *remove = d_->buttons.value(408);
  if (remove != nullptr && remove->isEnabled() && !SelectedKey().empty())
    remove->click();
}

// Needs the controls and the command objects in place: the slots for Delete, Search, Export, OLE
// and Import use their objects without a test.
void TZevDlg::connectControls() {
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { onSelectionChanged(); });
  connect(list_, &QListView::doubleClicked, this, [this] { onDoubleClicked(); });
  // A click on the entry that is selected already shows its values again
  // (the info panel may show the displayed entry meanwhile).
  connect(list_, &QListView::clicked, this, [this] { onSelectionChanged(); });
  connect(d_->sortGroup, &QButtonGroup::idClicked, this, [this](int mode) { onSortButton(mode); });
  connect(note_, &QPlainTextEdit::textChanged, this, [this] {
    if (d_->settingNote)
      return;
    // Qt counts the closing paragraph separator as a character, so an empty note has a count of 1,
    // and 1 is taken off for the real length.
    if (note_->document()->characterCount() - 1 > kNoteLimit) {
      // The note holds 4096 characters: what goes beyond is cut off.
      const QSignalBlocker block(note_);
      QTextCursor cursor = note_->textCursor();
      note_->setPlainText(note_->toPlainText().left(kNoteLimit));
      cursor.setPosition(std::min(cursor.position(), kNoteLimit));
      note_->setTextCursor(cursor);
    }
    // Reached only for changes that did not come from SetNoteText.
    d_->noteModified = true;
  });
  connect(pageScroll_, &QScrollBar::valueChanged, this, [this] {
    if (displayed_)
      displayed_->PageChanged();
  });
  // The slide window asks for the entry when it needs one and is handed no pointer to keep, so a
  // replaced entry leaves nothing stale behind.
  d_->slide->setEntrySource([this] { return DisplayedEntry(); });

  // The id must have been registered by addButton; for another id the table gives null and nothing
  // would be connected.
  auto on = [this](int id, auto slot) {
    connect(d_->buttons.value(id), &QAbstractButton::clicked, this, slot);
  };
  on(458, [this] { if (displayed_) displayed_->ShowSelected(); });
  on(459, [this] { OpenFullView(DisplayedEntry(), this); });
  on(461, [this] { if (displayed_) displayed_->Video(); });
  on(462, [this] { if (displayed_) displayed_->Play(); });
  on(463, [this] { if (displayed_) displayed_->Record(); });
  on(407, [this] { if (displayed_) displayed_->Save(); });
  on(408, [this] { delete_->Run(); });
  on(460, [this] { search_->Run(); });
  on(404, [this] { export_->Run(); });
  on(874, [this] { ole_->Run(); });
  on(403, [this] { import_->Import(); });
  on(478, [this] { onStatus(); });
  on(409, [this] { if (print_) print_->Print(); });
  InstallCopyShortcut(this, note_, [this] { return DisplayedEntry(); });
  // Goes the same way as Escape and the window's close button, so each of them can be refused by
  // tryClose.
  on(401, [this] {
    if (tryClose())
      finishClose();
  });
}

QWidget *TZevDlg::control(int id) const {
  return findChild<QWidget *>(IdName(id));
}

// Gathers the state once and lets CommandEnabled decide for each button by its id. Call it after
// the displayed entry, the number of rows or a running search changes.
void TZevDlg::UpdateCommandButtons() {
  if (!open_ || shutDown_ || model_ == nullptr)
    return;
  CatalogCommandState state;
  state.entryDisplayed = DisplayedEntry() != nullptr;
  state.hasEntries = model_->rowCount() > 0;
  state.searching = search_ && search_->Busy();
  for (auto it = d_->buttons.cbegin(); it != d_->buttons.cend(); ++it)
    it.value()->setEnabled(CommandEnabled(it.key(), state));
}

// ---- Info panel, counter and list -------------------------------------------

void TZevDlg::ShowInfo(const std::string *key) {
  if (!open_)
    return;
  UpdateCommandButtons();
  auto set = [this](int slot, const std::string &text) { d_->info[slot]->setText(StoredText(text)); };
  // A null key clears the panel; the buttons were brought up to date before that.
  if (key == nullptr) {
    for (QLabel *label : d_->info)
      label->clear();
    return;
  }
  const TBitmapObj *slide = DisplayedEntry();
  // A new entry may bear the key of a stored one. While it is displayed and unsaved, its own
  // values are shown and not the stored summary.
  const bool unsaved = slide != nullptr && slide->ImageName == *key && slide->IsNew;
  const TInfoObj *info = unsaved ? nullptr : infoList_.FindInfo(*key);
  if (info != nullptr) {
    set(0, FileNamePart(info->FileName()));
    set(1, info->Key());
    set(2, info->SizeText());
    set(3, IntToTextWithSeparators(info->StoredSize()) + " " + info->RatioText());
    set(4, info->CompText());
    set(5, info->ColorsText());
    set(6, info->DimsText());
    return;
  }
  if (slide == nullptr) {
    // Neither a summary nor a displayed entry of that key: nothing to show.
    for (QLabel *label : d_->info)
      label->clear();
    return;
  }
  set(0, *key);
  set(1, "Not saved yet");
  set(2, IntToTextWithSeparators(slide->ImageDataSize()));
  set(3, "");
  set(4, "");
  // The first case that fits wins. A 24-bit image has 2^24 = 16,777,216 colours, hence the fixed
  // text; OLE objects and metafiles of other depths leave the field blank.
  if (slide->HasVideo)
    set(5, IntToText(slide->Colours()) + " ");
  else if (slide->BitsPerPixel() == 24)
    set(5, " 16.7 mil");
  else if (slide->IsOle || slide->IsMeta)
    set(5, "");
  else
    set(5, IntToText(slide->Colours()) + " ");
  set(6, IntToText(slide->Width()) + " x " + IntToText(slide->Height()) + " ");
}

void TZevDlg::UpdateImageCount() {
  if (!open_ || shutDown_)
    return;
  UpdateCommandButtons();
  const int n = model_->rowCount();
  if (n <= 0) {
    Ui().SetImageCounter("(no images)");
    return;
  }
  const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  // Rows count from 0 and the counter from 1: the third of 12 entries gives "3 of 12", and no
  // selection gives "0 of 12".
  const int current = selected.isEmpty() ? 0 : selected.first().row() + 1;
  Ui().SetImageCounter(IntToText(current) + " of " + IntToText(n));
}

void TZevDlg::RebuildList(bool resort) {
  if (!open_)
    return;
  // The selected entry stays selected in its new place and is scrolled to.
  const std::string selected = SelectedKey();
  // Replaces all rows and with them the selection, which is why the selected key was read first.
  // With resort false, infoList_ is asked for its keys without a new sort.
  model_->setKeys(infoList_.Rebuild(resort));
  list_->scrollToTop();
  // When the selected key is no longer listed, SelectKey fails and the list stays at the top.
  if (!selected.empty() && SelectKey(selected))
    list_->scrollTo(list_->currentIndex(), QAbstractItemView::EnsureVisible);
}

// Makes the row current, which also selects it and so updates the counter and the info panel. An
// unknown key returns false and changes nothing.
bool TZevDlg::SelectKey(std::string_view key) {
  const int row = model_ != nullptr ? model_->findKey(key) : -1;
  if (row < 0)
    return false;
  list_->setCurrentIndex(model_->index(row));
  return true;
}

// With several rows selected this gives the first that Qt reports; SelectedKeys gives them all.
// Nothing selected, or no list yet, gives an empty key.
std::string TZevDlg::SelectedKey() const {
  if (list_ == nullptr)
    return {};
  const QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? std::string() : model_->keyAt(selected.first().row());
}

std::vector<std::string> TZevDlg::SelectedKeys() const {
  std::vector<std::string> keys;
  if (list_ == nullptr)
    return keys;
  QModelIndexList selected = list_->selectionModel()->selectedIndexes();
  // Qt returns the indexes in no promised order, so they are sorted by row to give the keys in
  // list order.
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
  for (const QModelIndex &index : selected)
    keys.push_back(model_->keyAt(index.row()));
  return keys;
}

int TZevDlg::ListRowOf(std::string_view key) const { return model_ != nullptr ? model_->findKey(key) : -1; }

void TZevDlg::ClearSelection() {
  if (list_ == nullptr)
    return;
  // Clears the current row along with the selection.
  list_->selectionModel()->clear();
}

void TZevDlg::onSelectionChanged() {
  // Emptying the model in shutdown changes the selection too, and by then the panel and the
  // counter must be left alone.
  if (shutDown_)
    return;
  UpdateImageCount();
  // The info panel follows the list, also while an entry is displayed: a
  // click shows the clicked entry's values.
  const std::string key = SelectedKey().substr(0, kListedTextLimit);
  // With nothing selected the panel keeps what it showed.
  if (!key.empty())
    ShowInfo(&key);
}

void TZevDlg::onDoubleClicked() {
  UpdateImageCount();
  const std::string key = SelectedKey().substr(0, kListedTextLimit);
  if (key.empty() || !displayed_)
    return;
  // An entry with a job in the compression queue is not opened. Without a queue there is nothing
  // to wait for, and the entry is shown.
  if (const TCompQueue *queue = compressionQueue(); queue != nullptr && queue->FindJob(key) != nullptr)
    return;
  displayed_->ShowSlideObj(key, false, nullptr, 0, true);
}

void TZevDlg::onSortButton(int mode) {
  SetSortMode(mode);
  // The resort puts infoList_ into the new order before the rows are replaced; the count
  // afterwards shows the selected entry's new position.
  RebuildList(true);
  UpdateImageCount();
}

void TZevDlg::onStatus() {
  if (compPie_ == nullptr) {
    RecordDiagnostic("TZevDlg.CMCompStatus", "can not access comp window!", 0);
    return;
  }
  // Brings the window back when it is minimised; raise and activateWindow then put it in front.
  compPie_->showNormal();
  compPie_->raise();
  compPie_->activateWindow();
  compPie_->setFocus();
}

// ---- Help, drops and the job's notices --------------------------------------

int TZevDlg::HelpContextOf(int id) {
  // Maps a control id to its help page. 0 means the control has none, which helpOnControl answers
  // with a message.
  switch (id) {
    case 475: return 1;
    case 403: return 3;
    case 404: return 4;
    case 458: return 5;
    case 461: return 6;
    case 462: return 7;
    case 463: return 8;
    case 459: return 9;
    case 409: return 10;
    case 407: return 11;
    case 408: return 12;
    case 478: return 15;
    case 476: return 20;
    case 479: return 23;
    default: return 0;
  }
}

void TZevDlg::helpOnControl(QWidget *control) {
  static const QRegularExpression idName(QStringLiteral("^id(\\d+)$"));
  int id = 0;
  // Walks up from the control to the nearest widget with an id name, so a nameless child of the
  // note edit finds id476 and help page 20. The walk ends at the first id, even when that one has
  // no help page.
  for (QWidget *w = control; w != nullptr && w != this; w = w->parentWidget()) {
    const QRegularExpressionMatch m = idName.match(w->objectName());
    if (m.hasMatch()) {
      id = m.captured(1).toInt();
      break;
    }
  }
  if (const int context = HelpContextOf(id); context != 0) {
    help::ShowContext(context);
    return;
  }
  AppMessageBox("Help not available for this topic", "Help Message", ZEV_MB_OK);
}

void TZevDlg::dropFiles(const QStringList &paths) {
  // After shutdown import_ is gone, and files dropped that late are ignored.
  if (import_ != nullptr && !shutDown_)
    import_->DropFiles(paths);
}

void TZevDlg::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

void TZevDlg::dropEvent(QDropEvent *event) {
  QStringList paths;
  // The drag is accepted for any URL, but only local files are handed on; dropping just web links
  // passes an empty list.
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      paths << url.toLocalFile();
  event->acceptProposedAction();
  dropFiles(paths);
}

void TZevDlg::entryStored(const std::string &key) { ShowInfo(&key); }

// ---- TCompCatalog ---------------------------------------------------------------

TBitmapObj *TZevDlg::DisplayedEntry() { return displayed_ ? displayed_->SlideObj() : nullptr; }


void TZevDlg::RemoveListKey(const std::string &key) {
  if (model_ == nullptr)
    return;
  // The import commands hear of the removal before the row goes from the list.
  if (import_ != nullptr)
    import_->JobRemoved(key);
  // Exactly this key (ignoring case), so the list and InfoList stay in step.
  model_->removeKeyAt(model_->findKey(key));
  // Removing a row changes both the number of rows and the selected position, so the counter is
  // worked out again.
  UpdateImageCount();
}

void TZevDlg::InvalidateList() {
  if (model_ == nullptr)
    return;
  // A summary the job replaced may have moved in InfoList (its compression
  // text sorts elsewhere): the list follows, keeping its selection and place.
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(infoList_.Count()));
  for (int i = 0; i < infoList_.Count(); ++i)
    keys.push_back(infoList_.At(i)->Key());
  // With the keys and their order unchanged the rows stay, and the call at the end only announces
  // the new summaries.
  if (!model_->sameKeys(keys)) {
    const std::string selected = SelectedKey();
    const int scroll = list_->verticalScrollBar()->value();
    model_->setKeys(std::move(keys));
    if (!selected.empty())
      SelectKey(selected);
    // Done last, because both replacing the rows and selecting the key can scroll the list.
    list_->verticalScrollBar()->setValue(scroll);
  }
  model_->summariesChanged();
}

void TZevDlg::DisplayedEntryStored(const std::string &key) { entryStored(key); }

// Null before the compression window is made and after shutdown has deleted it. ThreadPause and
// onDoubleClicked both allow for that.
TCompQueue *TZevDlg::compressionQueue() const { return compPie_ ? &compPie_->Queue() : nullptr; }

// ---- DisplayedEntryHost ---------------------------------------------------------

std::string TZevDlg::NoteText() const { return note_ ? note_->toPlainText().toStdString() : std::string(); }

// Fills the edit from the program. The text is cut to the length allowed for typing, and the note
// counts as unmodified afterwards.
void TZevDlg::SetNoteText(const std::string &text) {
  if (note_ == nullptr)
    return;
  d_->settingNote = true;
  note_->setPlainText(StoredText(text).left(kNoteLimit));
  d_->settingNote = false;
  d_->noteModified = false;
}

bool TZevDlg::NoteModified() const { return d_->noteModified; }
// Lets a caller restore the flag that SetNoteText clears; the note search does so when it puts the
// user's own text back.
void TZevDlg::SetNoteModified(bool modified) { d_->noteModified = modified; }

void TZevDlg::RepaintSlide() {
  // The displayed entry may have come or gone, and some commands depend on it.
  UpdateCommandButtons();
  if (d_->slide != nullptr)
    d_->slide->repaint();
}

uint32_t TZevDlg::SlideVideoWindow() { return d_->slide != nullptr ? d_->slide->videoWindow() : 0; }

void TZevDlg::ClearSlideVideo() {
  if (d_->slide != nullptr)
    d_->slide->clearVideo();
}

void TZevDlg::RepaintList() {
  // Only asks for a repaint later, so several calls in a row can end in one, whereas RepaintSlide
  // paints at once.
  if (list_ != nullptr)
    list_->viewport()->update();
}

// ---- CatalogUiTarget ------------------------------------------------------------

void TZevDlg::SetStatusText(std::string_view text) {
  // The label does not exist before buildControls has run.
  if (d_->status)
    d_->status->setText(StoredText(text));
}
void TZevDlg::SetPageCounter(std::string_view text) {
  if (d_->pageCounter)
    d_->pageCounter->setText(StoredText(text));
}
void TZevDlg::SetImageCounter(std::string_view text) {
  if (d_->imageCounter)
    d_->imageCounter->setText(StoredText(text));
}
void TZevDlg::SetPageScrollRange(int minimum, int maximum, bool) {
  if (pageScroll_ == nullptr)
    return;
  // Moving the bar by program must not look like the user turning a page, so valueChanged is held
  // back and PageChanged does not run. SetPageScrollPos does the same.
  const QSignalBlocker block(pageScroll_);
  // Keeps the range valid when the maximum is below the minimum: 1 and 0 become 1 to 1.
  pageScroll_->setRange(minimum, std::max(minimum, maximum));
}
void TZevDlg::SetPageScrollPos(int position, bool) {
  if (pageScroll_ == nullptr)
    return;
  const QSignalBlocker block(pageScroll_);
  pageScroll_->setValue(position);
}
int TZevDlg::PageScrollPos() const { return pageScroll_ ? pageScroll_->value() : 0; }
int TZevDlg::PageScrollMax() const { return pageScroll_ ? pageScroll_->maximum() : 0; }

// ---- Closing ----------------------------------------------------------------------

bool TZevDlg::tryClose() {
  // A catalog that never opened may close at once. One that is closing already returns false, so
  // finishClose does not run twice.
  if (!open_ || closing_)
    return !closing_;
  // The question about unsaved work comes first, then the compression window is asked. Either may
  // refuse, and the catalog then stays open.
  if (displayed_ && !displayed_->QuerySaveOnClose())
    return false;
  if (compPie_ != nullptr && !compPie_->CanClose())
    return false;
  // The texts are cleared only after both have agreed, so a refused close leaves them standing.
  Ui().SetStatusText("");
  Ui().SetPageCounter("");
  Ui().SetImageCounter("");
  return true;
}

void TZevDlg::finishClose() {
  // Set first, so that a close event or another close request arriving during the next steps does
  // not start this again.
  closing_ = true;
  // Calls the base class directly; reject() is overridden here and would ask tryClose again.
  QDialog::done(QDialog::Rejected);
  // The catalog ends here, not when its memory goes: the database is
  // compacted and the shared state released before another catalog can open.
  shutdown();
  // Sent after shutdown, so a receiver can open another catalog right away.
  emit closed();
  // This may run inside a click or close event of the window itself, so deletion waits until
  // control is back in the event loop.
  deleteLater();
}

// QDialog calls this for Escape, which thus gets the same questions as the Close button.
void TZevDlg::reject() {
  if (tryClose())
    finishClose();
}

void TZevDlg::closeEvent(QCloseEvent *event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The event is refused in any case: when closing is allowed, finishClose hides the window itself
  // and sees to its deletion.
  event->ignore();
  if (tryClose())
    finishClose();
}

// ---- Minimised picture ------------------------------------------------------------

void TZevDlg::paintEvent(QPaintEvent *event) {
  if (!isMinimized()) {
    QDialog::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect area(QPoint(0, 0), event->rect().bottomRight());
  // Scales the bitmap to the area, whatever size the minimised window has.
  painter.drawPixmap(area, res::Bitmap(kMinimisedBitmap, devicePixelRatioF()));
}

void TZevDlg::changeEvent(QEvent *event) {
  QDialog::changeEvent(event);
  // The picture depends on isMinimized, so each change of window state needs a fresh paint.
  if (event->type() == QEvent::WindowStateChange)
    update();
}

void TZevDlg::removeScratchFiles() { RemoveCatalogScratch(); }

// ---- Compaction ------------------------------------------------------------------

void TZevDlg::purge() {
  // A database opened read-only is never rewritten.
  if (!modified_ || DatabaseReadOnly())
    return;
  // shutdown calls this after the compression window is gone and before the kept journals are
  // released and the scratch files removed.
  const PurgeResult result = PurgeDatabase(zev::DatabasePath());
  // An empty name means there is nothing to tell the user, and the catalog closes without a
  // message.
  if (!result.keptCopy.empty())
    AppMessageBox("The compacted database could not replace " + zev::DatabasePath() +
                      ", which is unchanged. The compacted copy is kept as " + result.keptCopy + ".",
                  "Updating database...", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

}  // namespace zev
