// The UI seam on Qt widgets.
#include <zev/catalog/qt_ui.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/dialogs/job_progress_dialog.h>
#include <zev/ui/dialogs/system_error_dialog.h>

namespace zev {
namespace {

// Neither target is owned here. Both may be null, and each call to them tests for that, so updates
// sent while no window is registered do not reach one.
CatalogUiTarget *catalogTarget = nullptr;
CompressionUiTarget *compressionTarget = nullptr;

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Pairs a Qt button with the ZEV_ID answer that callers of the message box compare with.
struct ButtonChoice {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a style, in their order on the box (the default button
// counts in this order).
std::vector<ButtonChoice> buttonsOf(unsigned style) {
  // Only the type bits count; icon, default button and modality bits are masked off. An unknown
  // type gets a single OK button.
  switch (style & ZEV_MB_TYPEMASK) {
  case ZEV_MB_OKCANCEL:
    return {{QMessageBox::Ok, ZEV_IDOK}, {QMessageBox::Cancel, ZEV_IDCANCEL}};
  case ZEV_MB_ABORTRETRYIGNORE:
    return {{QMessageBox::Abort, ZEV_IDABORT},
            {QMessageBox::Retry, ZEV_IDRETRY},
            {QMessageBox::Ignore, ZEV_IDIGNORE}};
  case ZEV_MB_YESNOCANCEL:
    return {{QMessageBox::Yes, ZEV_IDYES}, {QMessageBox::No, ZEV_IDNO}, {QMessageBox::Cancel, ZEV_IDCANCEL}};
  case ZEV_MB_YESNO:
    return {{QMessageBox::Yes, ZEV_IDYES}, {QMessageBox::No, ZEV_IDNO}};
  case ZEV_MB_RETRYCANCEL:
    return {{QMessageBox::Retry, ZEV_IDRETRY}, {QMessageBox::Cancel, ZEV_IDCANCEL}};
  default:
    return {{QMessageBox::Ok, ZEV_IDOK}};
  }
}

QMessageBox::Icon iconOf(unsigned style) {
  switch (style & ZEV_MB_ICONMASK) {
  case ZEV_MB_ICONHAND:
    return QMessageBox::Critical;
  case ZEV_MB_ICONQUESTION:
    return QMessageBox::Question;
  case ZEV_MB_ICONEXCLAMATION:
    return QMessageBox::Warning;
  case ZEV_MB_ICONASTERISK:
    return QMessageBox::Information;
  default:
    return QMessageBox::NoIcon;
  }
}

// The answer Escape or the window's close button gives: Cancel when the box
// has it, else the only button of an OK box, else none (the box stays).
int escapeAnswer(unsigned style) {
  // Abort/Retry/Ignore and Yes/No have no case here and give 0, which callers read as no escape
  // answer.
  switch (style & ZEV_MB_TYPEMASK) {
  case ZEV_MB_OK:
    return ZEV_IDOK;
  case ZEV_MB_OKCANCEL:
  case ZEV_MB_YESNOCANCEL:
  case ZEV_MB_RETRYCANCEL:
    return ZEV_IDCANCEL;
  default:
    return 0;
  }
}

// MakeMessageBox writes these properties and MessageBoxAnswer reads them back, so the answer
// travels with the box and needs no subclass of QMessageBox.
const char *kAnswerProperty = "zevAnswer";
const char *kStyleProperty = "zevStyle";

}  // namespace

void SetCatalogTarget(CatalogUiTarget *target) { catalogTarget = target; }
void SetCompressionTarget(CompressionUiTarget *target) { compressionTarget = target; }
CatalogUiTarget *CatalogTarget() { return catalogTarget; }
CompressionUiTarget *CompressionTarget() { return compressionTarget; }

// Builds the box without showing it. The caller owns it, runs it and then asks MessageBoxAnswer
// for the result while the box still exists.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view text, std::string_view caption,
                                            unsigned style, QWidget *parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setObjectName(QStringLiteral("zevMessageBox"));
  box->setWindowTitle(fromUtf8(caption));
  box->setText(fromUtf8(text));
  box->setIcon(iconOf(style));
  // Kept for MessageBoxAnswer, which needs the style again when no button was clicked.
  box->setProperty(kStyleProperty, style);
  // The caption often says as much as the text ("New or changed image:"):
  // the box is made wide enough for the window manager to show all of it.
  ui::FitCaption(box.get());
  const std::vector<ButtonChoice> buttons = buttonsOf(style);
  for (const ButtonChoice &choice : buttons) {
    QPushButton *button = box->addButton(choice.button);
    button->setProperty(kAnswerProperty, choice.answer);
  }
  // The index counts from 0 in the order of buttonsOf. A Yes/No box with ZEV_MB_DEFBUTTON2 gets
  // index 1, which is No; an OK box with ZEV_MB_DEFBUTTON3 gets 2, past its one button, and falls
  // back to 0.
  size_t defaultIndex = 0;
  if ((style & ZEV_MB_DEFMASK) == ZEV_MB_DEFBUTTON2)
    defaultIndex = 1;
  else if ((style & ZEV_MB_DEFMASK) == ZEV_MB_DEFBUTTON3)
    defaultIndex = 2;
  if (defaultIndex >= buttons.size())
    defaultIndex = 0;
  box->setDefaultButton(buttons[defaultIndex].button);
  if (const int escape = escapeAnswer(style)) {
    for (const ButtonChoice &choice : buttons)
      if (choice.answer == escape)
        box->setEscapeButton(box->button(choice.button));
  }
  // A system-modal box of the old platform stops the whole program; here it
  // blocks every window of the program.
  box->setWindowModality(parent && !(style & (ZEV_MB_SYSTEMMODAL | ZEV_MB_TASKMODAL))
                             ? Qt::WindowModal
                             : Qt::ApplicationModal);
  return box;
}

// Takes the answer stored on the clicked button. Without one it uses the escape answer of the
// style, and ZEV_IDCANCEL when the style has none, so a Yes/No box that ended without a click
// gives ZEV_IDCANCEL and not 0.
int MessageBoxAnswer(const QMessageBox &box) {
  if (QAbstractButton *clicked = box.clickedButton()) {
    const QVariant answer = clicked->property(kAnswerProperty);
    if (answer.isValid())
      return answer.toInt();
  }
  const int escape = escapeAnswer(box.property(kStyleProperty).toUInt());
  return escape ? escape : ZEV_IDCANCEL;
}

QtUi::QtUi(QWidget *owner) : owner_(owner) {}

// The override cursor belongs to the whole application, so one set here must be taken back or it
// would outlive this object.
QtUi::~QtUi() {
  closeProgress();
  if (waitCursor_)
    QApplication::restoreOverrideCursor();
}

void QtUi::SetOwner(QWidget *owner) { owner_ = owner; }

// An open modal dialog comes first, so a box raised from within it gets that dialog as its parent;
// the owner is used only when the program has no active window.
QWidget *QtUi::parentWindow() const {
  if (QWidget *active = QApplication::activeModalWidget())
    return active;
  if (QWidget *active = QApplication::activeWindow())
    return active;
  return owner_;
}

int QtUi::showMessageBox(std::string_view text, std::string_view caption, unsigned style) {
  QApplication::beep();
  std::unique_ptr<QMessageBox> box = MakeMessageBox(text, caption, style, parentWindow());
  // The box must live past exec, because the clicked button and the stored style are read from it.
  box->exec();
  return MessageBoxAnswer(*box);
}

void QtUi::showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                          const std::string &resourceLine) {
  // The dialog sounds its error beep itself when it is made.
  ui::SystemErrorDialog dialog(page, isNote, lines, resourceLine, parentWindow());
  dialog.exec();
}

bool QtUi::showProgress(std::string_view title, int total) {
  // There is one progress window at a time: one left from an earlier job goes before the new one
  // is made.
  closeProgress();
  auto *dialog = new ui::JobProgressDialog(parentWindow());
  // closeProgress deletes the dialog, so closing the window must not delete it as well.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // The job runs on while the window is up and events are let through for
  // its Cancel button; input to the other windows waits, so nothing can close
  // or change the catalog in the middle of the job.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setTitle(fromUtf8(title));
  dialog->setTotal(total);
  dialog->setPosition(0);
  // With the dialog as context object the connection ends when the dialog is deleted.
  QObject::connect(dialog, &ui::JobProgressDialog::cancelRequested, dialog, [this] { ProgressCancel(); });
  progress_ = dialog;
  progressTotal_ = total;
  // Invalid timers let the first update and the first poll through at once instead of after a
  // period.
  progressShown_.invalidate();
  progressPolled_.invalidate();
  dialog->show();
  return true;
}

void QtUi::updateProgress(int position, const std::string &first, const std::string &second) {
  auto *dialog = qobject_cast<ui::JobProgressDialog *>(progress_.data());
  if (!dialog)
    return;
  // The last step is always shown; the ones between at most every period.
  if (progressShown_.isValid() && progressShown_.elapsed() < kProgressPeriodMs && position < progressTotal_)
    return;
  // Restarted only for a step that is shown, so skipped steps do not push the next one further
  // away.
  progressShown_.start();
  dialog->setPosition(position);
  dialog->setLines(QString::fromStdString(first), QString::fromStdString(second));
}

// Lets clicks and repaints through while the job keeps the thread busy. It has its own timer, so
// polling does not depend on how often updateProgress draws.
void QtUi::pollProgress() {
  if (!progress_ || (progressPolled_.isValid() && progressPolled_.elapsed() < kProgressPeriodMs))
    return;
  progressPolled_.start();
  // Qt stops taking further events after 20 milliseconds, so a crowded event queue cannot hold up
  // the job for long.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void QtUi::closeProgress() {
  if (QWidget *dialog = progress_.data()) {
    // Cleared before hide and delete, so code that runs during either finds no progress window.
    progress_ = nullptr;
    dialog->hide();
    delete dialog;
  }
}

QWidget *QtUi::ProgressWindow() const { return progress_.data(); }

// The text is kept in status_ too, whether or not a catalog is registered. The two counters below
// work the same way.
void QtUi::SetStatusText(std::string_view text) {
  status_ = text;
  if (catalogTarget)
    catalogTarget->SetStatusText(text);
}

void QtUi::SetPageCounter(std::string_view text) {
  pageCounter_ = text;
  if (catalogTarget)
    catalogTarget->SetPageCounter(text);
}

void QtUi::SetImageCounter(std::string_view text) {
  imageCounter_ = text;
  if (catalogTarget)
    catalogTarget->SetImageCounter(text);
}

void QtUi::SetPageScrollRange(int minimum, int maximum, bool redraw) {
  scrollMin_ = minimum;
  scrollMax_ = maximum;
  if (catalogTarget)
    catalogTarget->SetPageScrollRange(minimum, maximum, redraw);
}

void QtUi::SetPageScrollPos(int position, bool redraw) {
  scrollPos_ = position;
  if (catalogTarget)
    catalogTarget->SetPageScrollPos(position, redraw);
}

// With a catalog registered its scroll bar gives the position, since the user may have moved it;
// otherwise the last position set here counts.
int QtUi::PageScrollPos() const { return catalogTarget ? catalogTarget->PageScrollPos() : scrollPos_; }

int QtUi::PageScrollMax() const { return catalogTarget ? catalogTarget->PageScrollMax() : scrollMax_; }

// Qt stacks override cursors, so only a change of state may push or pop one. The calls true, true,
// false make one push and one pop: the first false ends waiting, however many calls asked for it.
void QtUi::SetWaitCursor(bool waiting) {
  if (waiting == waitCursor_)
    return;
  waitCursor_ = waiting;
  if (waiting)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Unlike the status text, the compression values are not kept: without a target they are dropped.
void QtUi::SetCompressionText(CompressionText which, std::string_view text) {
  if (compressionTarget)
    compressionTarget->SetCompressionText(which, text);
}

void QtUi::SetCompressionPie(int32_t maximum, int32_t value) {
  if (compressionTarget)
    compressionTarget->SetCompressionPie(maximum, value);
}

void QtUi::SetCompressionBar(int32_t maximum, int32_t value) {
  if (compressionTarget)
    compressionTarget->SetCompressionBar(maximum, value);
}

void QtUi::SetCompressionQueue(const std::vector<std::string> &keys) {
  if (compressionTarget)
    compressionTarget->SetCompressionQueue(keys);
}

void QtUi::ShowCompressionWindow(bool visible) {
  if (compressionTarget)
    compressionTarget->ShowCompressionWindow(visible);
}

}  // namespace zev
