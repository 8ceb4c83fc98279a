// The Sound Manager dialog.
#include <zev/ui/dialogs/sound_manager_dialog.h>

#include <QLabel>
#include <QTimer>

#include <new>

#include <zev/objects/bitmap_obj.h>
#include <zev/objects/wav_obj.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/panels.h>

#include "dialog_parts.h"
#include "ui_soundmanagerdialog.h"

namespace zev::ui {

namespace {
constexpr int kValueChars = 25;
constexpr int kTickMs = 1000;
}  // namespace

struct SoundManagerDialog::Private {
  explicit Private(TBitmapObj &e) : entry(e) {}
  Ui::SoundManagerDialog form;
  // The caller's entry, edited in place: recording and deleting take effect at once, and closing
  // the dialog does not undo them. It must outlive the dialog.
  TBitmapObj &entry;
  QTimer timer;
  // True from a successful StartRecording() until stop(); it decides whether stop() saves a
  // recording or only halts the sound object.
  bool recording = false;
  // Seconds counted by Tick() while recording. Only remove() sets it back to zero.
  int seconds = 0;
  bool setUp = false;
  QBrush dark{QColor(16, 0, 16)};
  QBrush red{QColor(255, 0, 0)};

  // Asks for the object, not for the entry's HasSound flag. The two can differ: during a first
  // recording the object already exists, but HasSound is set only once the recording is saved.
  bool hasSound() const { return entry.WavObj != nullptr; }
  // Uses WavObj without a check, so callers must ask hasSound() first.
  QString sizeText() const {
    return QStringLiteral("WAV size = %1").arg(static_cast<long>(entry.WavObj->RawSize()));
  }
};

SoundManagerDialog::SoundManagerDialog(TBitmapObj &entry, QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>(entry)) {
  auto &f = d_->form;
  f.setupUi(this);
  f.id484->setKind(Panel::Kind::Raised);
  f.id480->setKind(Panel::Kind::Sunken);
  f.id481->setKind(Panel::Kind::Sunken);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk});
  // A running recording must be stopped before the dialog ends, because stop() is where it gets
  // saved.
  connect(buttons[0], &QAbstractButton::clicked, this, [this] {
    if (d_->recording)
      stop();
    done(1);
  });
  connect(f.id870, &QPushButton::clicked, this, &SoundManagerDialog::record);
  connect(f.id872, &QPushButton::clicked, this, &SoundManagerDialog::stop);
  connect(f.id871, &QPushButton::clicked, this, &SoundManagerDialog::play);
  connect(f.id869, &QPushButton::clicked, this, &SoundManagerDialog::remove);
  // Reserves the width of 25 characters, enough for the longest fixed text, "(ready to
  // record/play)" with 22, so the labels need not grow as their texts change.
  for (QLabel *text : {f.id865, f.id866, f.id867, f.id868})
    text->setMinimumWidth(text->fontMetrics().horizontalAdvance(QString(kValueChars, QLatin1Char('x'))));
  f.id864->setMaximum(kLimitSeconds);
  f.id864->setValue(0);

  f.id872->setEnabled(false);
  f.id865->setText(QStringLiteral("idle..."));
  f.id866->setText(QStringLiteral("No sound present"));
  f.id867->clear();
  f.id868->setText(QStringLiteral("(ready to record)"));
  if (d_->hasSound()) {
    f.id866->setText(QStringLiteral("Sound present"));
    f.id867->setText(d_->sizeText());
    f.id868->setText(QStringLiteral("(ready to record/play)"));
  } else {
    f.id871->setEnabled(false);
    f.id869->setEnabled(false);
  }
  // The timer runs for the dialog's whole life and Tick() ignores it while nothing is recorded.
  // The first counted tick can therefore come less than a second after recording starts.
  d_->timer.setInterval(kTickMs);
  connect(&d_->timer, &QTimer::timeout, this, &SoundManagerDialog::Tick);
  d_->timer.start();
  ApplyDialogLook(this);
}

SoundManagerDialog::~SoundManagerDialog() { d_->timer.stop(); }

int SoundManagerDialog::exec() { return QDialog::exec(); }

QBrush SoundManagerDialog::GaugeBrush(const QWidget *, int type) const {
  return type == kPieRemainingBrush ? d_->red : d_->dark;
}

bool SoundManagerDialog::IsRecording() const { return d_->recording; }
int SoundManagerDialog::Seconds() const { return d_->seconds; }

void SoundManagerDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::Always);
  }
}

void SoundManagerDialog::Tick() {
  if (!d_->recording)
    return;
  ++d_->seconds;
  // The limit itself is still shown on the gauge; the next tick ends the recording. Counting from
  // zero with a limit of 60, tick 60 fills the gauge and tick 61 calls stop().
  if (d_->seconds <= kLimitSeconds)
    d_->form.id864->setValue(d_->seconds);
  else
    stop();
}

void SoundManagerDialog::record() {
  auto &f = d_->form;
  f.id864->setMaximum(kLimitSeconds);
  f.id864->setValue(0);
  f.id864->setValue(d_->seconds);
  // Stays false until StartRecording() has succeeded, so that stop() on the error paths below does
  // not try to save anything.
  d_->recording = false;
  // An existing sound object is used again; a new one is made only when the entry has none.
  if (!d_->hasSound()) {
    try {
      d_->entry.WavObj = std::make_unique<TWavObj>();
    } catch (const std::bad_alloc &) {
      AppMessageBox("WavObj = nil", "Error", ZEV_MB_OK);
      stop();
      return;
    }
  }
  // On failure the object is dropped before stop() is called, so stop() finds no sound to touch
  // and only brings the idle display back.
  if (!d_->entry.WavObj->StartRecording()) {
    AppMessageBox("WavObj^.StartRecording", "Error", ZEV_MB_OK);
    d_->entry.WavObj.reset();
    d_->entry.HasSound = false;
    stop();
    return;
  }
  d_->recording = true;
  f.id871->setEnabled(false);
  f.id870->setEnabled(false);
  f.id869->setEnabled(false);
  f.id872->setEnabled(true);
  f.id865->setText(QStringLiteral("Recording..."));
  f.id866->clear();
  f.id867->clear();
  f.id868->clear();
  d_->entry.MarkChanged();
}

// Shared by the Stop button, the time limit, the closing paths and the failures in record().
// HasSound is set only when SaveRecording() reports success; otherwise it keeps its earlier value.
// Every path ends in showIdle().
void SoundManagerDialog::stop() {
  if (d_->recording) {
    d_->recording = false;
    if (d_->hasSound()) {
      if (d_->entry.WavObj->SaveRecording())
        d_->entry.HasSound = true;
    }
  } else if (d_->hasSound()) {
    d_->entry.WavObj->StopIfBusy();
  }
  showIdle();
}

void SoundManagerDialog::showIdle() {
  auto &f = d_->form;
  f.id870->setEnabled(true);
  f.id871->setEnabled(true);
  f.id869->setEnabled(true);
  f.id872->setEnabled(false);
  f.id865->setText(QStringLiteral("idle..."));
  if (d_->hasSound()) {
    f.id866->setText(QStringLiteral("Sound present"));
    f.id867->setText(d_->sizeText());
    f.id868->setText(QStringLiteral("(ready to record/play)"));
    f.id869->setEnabled(true);
  } else {
    f.id866->setText(QStringLiteral("No Sound present"));
    f.id867->clear();
    f.id868->setText(QStringLiteral("(ready to record)"));
  }
}

void SoundManagerDialog::play() {
  // showIdle() enables the button even when there is no sound, so this check is what keeps a null
  // WavObj from being used.
  if (!d_->hasSound())
    return;
  auto &f = d_->form;
  f.id872->setEnabled(false);
  f.id870->setEnabled(false);
  f.id869->setEnabled(false);
  f.id865->setText(QStringLiteral("Playing..."));
  f.id868->clear();
  // Paints the new texts at once. An ordinary update would wait for the event loop, and by then
  // the lines after Play() would have put the idle texts back.
  repaint();
  d_->entry.WavObj->Play(true);
  f.id865->setText(QStringLiteral("idle..."));
  f.id868->setText(QStringLiteral("(ready to record/play)"));
  f.id870->setEnabled(true);
  f.id869->setEnabled(true);
}

void SoundManagerDialog::remove() {
  if (!d_->hasSound())
    return;
  // Anything but Yes, including closing the question, keeps the sound.
  if (AppMessageBox("Are you sure?", "Delete current WAV file", ZEV_MB_YESNO | ZEV_MB_ICONQUESTION) != ZEV_IDYES)
    return;
  auto &f = d_->form;
  d_->entry.WavObj.reset();
  d_->entry.HasSound = false;
  d_->entry.MarkChanged();
  // Without this, the next record() would put the old count back on the gauge and go on from
  // there.
  d_->seconds = 0;
  f.id864->setMaximum(kLimitSeconds);
  f.id864->setValue(0);
  f.id865->setText(QStringLiteral("idle..."));
  f.id866->setText(QStringLiteral("No sound present"));
  f.id867->clear();
  f.id868->setText(QStringLiteral("(ready to record)"));
  // Done by hand rather than through showIdle(), which would enable Delete and Play again.
  f.id869->setEnabled(false);
  f.id871->setEnabled(false);
}

void SoundManagerDialog::reject() {
  // Escape and the close box end the dialog as OK does: a recording in
  // progress is kept, not lost.
  if (d_->recording)
    stop();
  done(1);
}

}  // namespace zev::ui
