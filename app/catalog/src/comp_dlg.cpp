// The compression status window (see comp_dlg.h).
#include "zev/catalog/comp_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "zev/catalog/qt_tick_host.h"
#include "zev/catalog/qt_ui.h"
#include "zev/help/help.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/pack_pool.h"
#include "zev/support/ui_seam.h"
#include "zev/ui/controls/bit_button.h"
#include "zev/ui/controls/dialog_look.h"
#include "zev/ui/controls/panels.h"

namespace zev {

// The catalog as the queue sees it: every call goes straight through except
// the notice that the displayed entry was stored, which arrives as a queued
// call once the compression thread's tick has returned (the catalog may then
// open the database and repaint without the job standing in the middle of
// its put).
class TCompDlg::CatalogRelay final : public TCompCatalog {
public:
  // Only binds references, so the window may pass itself while it is still being constructed. The
  // catalog has to outlive the relay.
  CatalogRelay(TCompCatalog &catalog, TCompDlg &window) : catalog_(catalog), window_(window) {}
  TInfoList &InfoList() override { return catalog_.InfoList(); }
  TBitmapObj *DisplayedEntry() override { return catalog_.DisplayedEntry(); }
  void RemoveListKey(const std::string &key) override { catalog_.RemoveListKey(key); }
  void InvalidateList() override { catalog_.InvalidateList(); }
  void DisplayedEntryStored(const std::string &key) override {
    // The lambda runs later from the event loop, so it holds its own copy of the key and the
    // catalog's address instead of the relay's this. window_ is the context object: Qt drops a
    // call still pending when the window is destroyed.
    TCompCatalog *catalog = &catalog_;
    QMetaObject::invokeMethod(
        &window_, [catalog, key] { catalog->DisplayedEntryStored(key); }, Qt::QueuedConnection);
  }

private:
  TCompCatalog &catalog_;
  TCompDlg &window_;
};

namespace {

// One text row of the window: which is also the label's index in texts_, and id becomes its object
// name.
struct TextControl {
  CompressionText which;
  int id;
  const char *initial;
};

// The order counts: buildControls takes the caption by row number, so the fifth row, Pending, gets
// "Queue:". A row added here needs a caption at the same place there, or the lookup runs past the
// captions array.
constexpr TextControl kTexts[] = {
    {CompressionText::Status, 725, "idle..."}, {CompressionText::Name, 726, ""},
    {CompressionText::Method, 727, ""},        {CompressionText::Bytes, 735, "0 bytes"},
    {CompressionText::Pending, 890, "0 pending"},
};

// The length is passed along because a string_view need not end in a null character.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel *MakeText(QWidget *parent, int id, const char *initial) {
  auto *label = new QLabel(QString::fromUtf8(initial), parent);
  // Id 725, for example, gives the object name "id725".
  label->setObjectName(QStringLiteral("id%1").arg(id));
  label->setMinimumWidth(120);
  return label;
}

}  // namespace

TCompDlg::TCompDlg(TCompCatalog &catalog, QWidget *parent, TCompQueue::Packer packer)
    : QDialog(parent), relay_(std::make_unique<CatalogRelay>(catalog, *this)) {
  setObjectName(QStringLiteral("dlg700"));
  setWindowTitle(QStringLiteral("Compression Status"));
  setModal(false);
  // The widgets must exist before SetCompressionTarget below, since from then on forwarded calls
  // write straight into them.
  buildControls();
  ui::ApplyDialogLook(this);
  SetCompressionTarget(this);
  // The program's own packing runs ahead on every core; a packer handed in
  // (by a test) runs in the job itself, as it expects.
  const unsigned workers = packer ? 0u : DefaultPackWorkers();
  // The packer is moved away here, so the worker count had to be taken from it beforehand. The
  // queue gets the relay, not the catalog itself.
  queue_ = std::make_unique<TCompQueue>(*relay_, std::move(packer), workers);
  TCompQueue *queue = queue_.get();
  // Both callbacks hold a bare pointer to the queue, which is why the destructor clears them
  // before it destroys the queue.
  SetCompressionResumer([queue] { queue->PauseThread(false); });
  SetCompressionPausedQuery([queue] { return queue->ThreadPaused(); });
  hide();
}

// Teardown order matters: first the callbacks that point at the queue, then the queue, then the
// tick host. The relay is still alive while the queue goes, as the queue was built on a reference
// to it.
TCompDlg::~TCompDlg() {
  SetCompressionResumer(nullptr);
  SetCompressionPausedQuery(nullptr);
  // The queue ends the thread first; what it still shows goes nowhere.
  queue_.reset();
  // A tick host can be taken out only while no thread is listed, so it goes after the queue has
  // ended its thread.
  ownTick_.reset();
  // Another window may have registered itself since; its registration is left alone.
  if (CompressionTarget() == this)
    SetCompressionTarget(nullptr);
}

void TCompDlg::buildControls() {
  auto *top = new QVBoxLayout(this);

  auto *textFrame = new ui::Panel(ui::Panel::Kind::Sunken, this);
  textFrame->setObjectName(QStringLiteral("id484"));
  auto *grid = new QGridLayout(textFrame);
  const char *captions[] = {"Status:", "Image:", "Method:", "Stored:", "Queue:"};
  int row = 0;
  for (const TextControl &t : kTexts) {
    grid->addWidget(new QLabel(QString::fromUtf8(captions[row]), textFrame), row, 0);
    QLabel *label = MakeText(textFrame, t.id, t.initial);
    // Stored by enumerator value, not by row, so label() can find it directly.
    texts_[static_cast<int>(t.which)] = label;
    grid->addWidget(label, row, 1);
    ++row;
  }
  grid->setColumnStretch(1, 1);
  top->addWidget(textFrame);

  auto *gaugeRow = new QHBoxLayout;
  auto *pieFrame = new ui::Panel(ui::Panel::Kind::Raised, this);
  pieFrame->setObjectName(QStringLiteral("id480"));
  auto *pieLayout = new QVBoxLayout(pieFrame);
  pieLayout->addWidget(new QLabel(QStringLiteral("Current image"), pieFrame));
  pie_ = new ui::PieCtrl(pieFrame);
  pie_->setObjectName(QStringLiteral("id701"));
  pie_->setFixedSize(80, 80);
  pie_->setMaximum(10);
  pie_->setValue(0);
  pieLayout->addWidget(pie_, 0, Qt::AlignHCenter);
  pieLayout->addStretch(1);
  gaugeRow->addWidget(pieFrame);

  auto *barFrame = new ui::Panel(ui::Panel::Kind::Raised, this);
  barFrame->setObjectName(QStringLiteral("id481"));
  auto *barLayout = new QVBoxLayout(barFrame);
  barLayout->addWidget(new QLabel(QStringLiteral("Total compression"), barFrame));
  bar_ = new ui::BarCtrl(barFrame);
  bar_->setObjectName(QStringLiteral("id707"));
  bar_->setFixedSize(80, 80);
  bar_->setMaximum(0);
  bar_->setValue(0);
  barLayout->addWidget(bar_, 0, Qt::AlignHCenter);
  barLayout->addStretch(1);
  gaugeRow->addWidget(barFrame);

  auto *queueFrame = new ui::Panel(ui::Panel::Kind::Raised, this);
  queueFrame->setObjectName(QStringLiteral("id482"));
  auto *queueLayout = new QVBoxLayout(queueFrame);
  queueLayout->addWidget(new QLabel(QStringLiteral("Comp Queue"), queueFrame));
  list_ = new QListWidget(queueFrame);
  list_->setObjectName(QStringLiteral("id702"));
  list_->setMinimumSize(160, 80);
  queueLayout->addWidget(list_);
  // The stretch factor gives spare width to the queue list; the gauge frames have none.
  gaugeRow->addWidget(queueFrame, 1);
  top->addLayout(gaugeRow);

  auto *buttons = new QHBoxLayout;
  auto *remove = new QPushButton(QStringLiteral("Delete"), this);
  remove->setObjectName(QStringLiteral("id737"));
  auto *removeAll = new QPushButton(QStringLiteral("Delete ALL"), this);
  removeAll->setObjectName(QStringLiteral("id738"));
  auto *abort = new QPushButton(QStringLiteral("Abort Current Image"), this);
  abort->setObjectName(QStringLiteral("id1013"));
  abort_ = abort;
  ui::BitButton *ok = ui::MakeDialogButton(1010, this);
  ui::BitButton *help = ui::MakeDialogButton(1012, this);
  for (QPushButton *b : {remove, removeAll, abort}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could set off a
    // deletion or an abort.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(help);
  top->addLayout(buttons);

  connect(remove, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
  connect(abort, &QPushButton::clicked, this, [this] { AbortOrResume(); });
  connect(ok, &QAbstractButton::clicked, this, [this] { HideWindow(); });
  connect(help, &QAbstractButton::clicked, this, [this] { ShowHelp(); });
}

// Makes sure ticks are driven from the Qt event loop before the queue is set up, because Install
// refuses once threads are listed. A host that is already installed is used as it is. If Install
// fails, the new host is discarded and the queue is set up all the same, so the result tells only
// of the queue.
bool TCompDlg::Setup() {
  if (QtTickHost::Current() == nullptr) {
    auto tick = std::make_unique<QtTickHost>();
    if (tick->Install())
      ownTick_ = std::move(tick);
  }
  return queue_->Setup();
}

// The window also shows and hides itself, so it behaves the same under a
// seam that does not forward to it.
bool TCompDlg::CanClose() {
  if (queue_->CanClose())
    return true;
  ShowCompressionWindow(true);
  return false;
}

void TCompDlg::HideWindow() {
  queue_->Hide();
  hide();
}

// Escape arrives here. QDialog::reject is not called, so the window just hides, with no finished
// or rejected signal, and the queue lives on.
void TCompDlg::reject() { HideWindow(); }

void TCompDlg::AbortOrResume() { queue_->AbortOrResume(); }

bool TCompDlg::DeleteSelected() {
  // The question of Delete comes with a beep of its own.
  if (queue_->Count() > 0 && list_->count() > 0)
    QApplication::beep();
  // currentRow() is -1 when no item is current, and it is handed to the queue unfiltered.
  return queue_->Delete(list_->currentRow());
}

bool TCompDlg::DeleteAll() {
  // Every waiting key shows selected while the question is open.
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  // Needs the multi-selection mode set above: in single-selection mode selectAll() has no effect.
  list_->selectAll();
  const bool deleted = queue_->DeleteAll();
  // Runs whether or not the deletion went through, and before the mode changes back, so that no
  // multiple selection is left in a single-selection list.
  list_->clearSelection();
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  return deleted;
}

void TCompDlg::ShowHelp() { help::ShowContext(kHelpContext); }

QLabel *TCompDlg::label(CompressionText which) const {
  // Values outside 0 to 5 have no slot in texts_ and give null, which callers have to check for.
  const int i = static_cast<int>(which);
  return i >= 0 && i < 6 ? texts_[i] : nullptr;
}

QString TCompDlg::Text(CompressionText which) const {
  // This text is on the push button and has no row in kTexts, so it is handled before the label
  // lookup.
  if (which == CompressionText::AbortButton)
    return abort_->text();
  const QLabel *l = label(which);
  return l ? l->text() : QString();
}

int TCompDlg::PieMaximum() const { return pie_->maximum(); }
int TCompDlg::PieValue() const { return pie_->value(); }
int TCompDlg::BarMaximum() const { return bar_->maximum(); }
int TCompDlg::BarValue() const { return bar_->value(); }

// Reads the list widget, so it gives the keys as shown, not the queue's own state.
QStringList TCompDlg::QueueKeys() const {
  QStringList keys;
  for (int i = 0; i < list_->count(); ++i)
    keys << list_->item(i)->text();
  return keys;
}

void TCompDlg::SetCompressionText(CompressionText which, std::string_view text) {
  if (which == CompressionText::AbortButton) {
    abort_->setText(FromUtf8(text));
    return;
  }
  if (QLabel *l = label(which)) {
    l->setText(FromUtf8(text));
    l->repaint();  // the job runs between events: show it now
  }
}

void TCompDlg::SetCompressionPie(int32_t maximum, int32_t value) {
  pie_->setMaximum(maximum);
  pie_->setValue(value);
}

void TCompDlg::SetCompressionBar(int32_t maximum, int32_t value) {
  bar_->setMaximum(maximum);
  bar_->setValue(value);
}

void TCompDlg::SetCompressionQueue(const std::vector<std::string> &keys) {
  // The selection stays with its key (Delete takes the selected one), also
  // when the keys before it have left the list.
  const int current = list_->currentRow();
  // Row and text are both saved now because clear() below discards the items.
  const QString selected = current >= 0 ? list_->item(current)->text() : QString();
  list_->clear();
  for (const std::string &key : keys)
    list_->addItem(FromUtf8(key));
  if (current < 0)
    return;
  // Tries the old row first, which also settles it when the same text occurs twice, then takes the
  // first match. With A, B, C listed and B current (row 1), a new list B, C has C in row 1, so the
  // scan finds B in row 0. If B is gone, row stays -1 and no row is set, so the selection does not
  // slip to a neighbouring key.
  int row = current < list_->count() && list_->item(current)->text() == selected ? current : -1;
  for (int i = 0; row < 0 && i < list_->count(); ++i)
    if (list_->item(i)->text() == selected)
      row = i;
  if (row >= 0)
    list_->setCurrentRow(row);
}

void TCompDlg::ShowCompressionWindow(bool visible) {
  if (!visible) {
    hide();
    return;
  }
  // showNormal() also brings back a minimized window; raising and activating then put it in front
  // and ask for the keyboard focus.
  showNormal();
  raise();
  activateWindow();
}

// The type alone picks the brush, so the widget is ignored; pie and bar use separate types. An
// unknown type gets a default QBrush, whose style is Qt::NoBrush.
QBrush TCompDlg::GaugeBrush(const QWidget *, int type) const {
  switch (type) {
  case ui::kPieDoneBrush:
    return QBrush(QColor(16, 0, 16));
  case ui::kPieRemainingBrush:
    return QBrush(QColor(255, 0, 0));
  case ui::kBarFrameBrush:
    return QBrush(QColor(16, 0, 16));
  case ui::kBarFillBrush:
    return QBrush(QColor(0, 0, 255));
  default:
    return QBrush();
  }
}

}  // namespace zev
