// The job progress window.
#include <zev/ui/dialogs/job_progress_dialog.h>

#include <QCloseEvent>
#include <QLabel>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/panels.h>

#include "dialog_parts.h"
#include "ui_jobprogressdialog.h"

namespace zev::ui {

namespace {
constexpr int kValueChars = 25;
}

struct JobProgressDialog::Private {
  Ui::JobProgressDialog form;
  bool running = true;
  bool setUp = false;
  QBrush dark{QColor(16, 0, 16)};
  QBrush green{QColor(0, 255, 0)};
};

JobProgressDialog::JobProgressDialog(QWidget *parent)
    : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  setModal(false);
  f.id484->setKind(Panel::Kind::Raised);
  f.id480->setKind(Panel::Kind::Sunken);
  f.id481->setKind(Panel::Kind::Sunken);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdCancel});
  buttons[0]->setDefault(true);
  connect(buttons[0], &QAbstractButton::clicked, this, &JobProgressDialog::reject);
  f.id701->setMaximum(100);
  f.id701->setValue(0);
  ApplyDialogLook(this);
  // Each value text holds up to 25 characters (a key has 24): room for them
  // from the start, so the window keeps its size while the job runs.
  for (QLabel *text : {f.id725, f.id726})
    text->setMinimumWidth(text->fontMetrics().horizontalAdvance(QString(kValueChars, QLatin1Char('x'))));
}

JobProgressDialog::~JobProgressDialog() = default;

void JobProgressDialog::setTitle(const QString &title) { setWindowTitle(title); }

void JobProgressDialog::setTotal(int total) {
  d_->form.id701->setMaximum(total);
  d_->form.id701->setValue(0);
}

void JobProgressDialog::setPosition(int position) { d_->form.id701->setValue(position); }

void JobProgressDialog::setLines(const QString &first, const QString &second) {
  d_->form.id725->setText(first);
  d_->form.id726->setText(second);
}

PieCtrl *JobProgressDialog::gauge() const { return d_->form.id701; }

bool JobProgressDialog::isRunning() const { return d_->running; }

void JobProgressDialog::setRunning(bool running) { d_->running = running; }

QBrush JobProgressDialog::GaugeBrush(const QWidget *, int type) const {
  return type == kPieRemainingBrush || type == kBarFillBrush ? d_->green : d_->dark;
}

void JobProgressDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!d_->setUp) {
    d_->setUp = true;
    CentreOnScreen(this);
  }
}

// Cancel and Escape only ask the job to stop; the window stays open until
// its owner closes it.
void JobProgressDialog::reject() {
  d_->running = false;
  emit cancelRequested();
}

// Closing the window from its title bar asks the same.
void JobProgressDialog::closeEvent(QCloseEvent *event) {
  event->ignore();
  reject();
}

}  // namespace zev::ui
