// The About box.
#include <zev/ui/dialogs/about_dialog.h>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>
#include <zev/ui/controls/logo_picture.h>
#include <zev/ui/controls/panels.h>

#include "dialog_parts.h"
#include "ui_aboutdialog.h"

namespace zev::ui {

namespace {

constexpr int kLogoPicture = 107;
constexpr qsizetype kNoticeChars = 128;

// The function object lives in a local static, made on the first call, and comes back by reference
// so that reading and replacing it use the same slot.
std::function<std::optional<QString>()> &noticeSource() {
  static std::function<std::optional<QString>()> source;
  return source;
}

std::optional<QString> programNotice() {
  return QStringLiteral("Zevpix for Linux. Copyright (C) 2026 the Zevpix developers. "
                        "All rights reserved.");
}

}  // namespace

// Without a source the built-in text is used. A source that returns nullopt gives "Could not load"
// and does not fall back to the built-in text. Longer notices are cut to 128 QChars.
QString AboutNotice() {
  const auto &source = noticeSource();
  const std::optional<QString> notice = source ? source() : programNotice();
  if (!notice)
    return QStringLiteral("Could not load");
  return notice->left(kNoticeChars);
}

// An empty function brings back the built-in text. The dialog reads the notice once, in its
// constructor, so a new source shows only in boxes made afterwards.
void SetAboutNoticeSource(std::function<std::optional<QString>()> source) {
  noticeSource() = std::move(source);
}

struct AboutDialog::Private {
  Ui::AboutDialog form;
  bool setUp = false;
};

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), d_(std::make_unique<Private>()) {
  auto &f = d_->form;
  f.setupUi(this);
  f.id484->setKind(Panel::Kind::Raised);
  f.id485->setKind(Panel::Kind::Raised);
  const auto buttons = AddStandardButtons(f.buttonRow, this, {kIdOk});
  connect(buttons[0], &QAbstractButton::clicked, this, [this] { done(1); });
  f.topLayout->setAlignment(f.id873, Qt::AlignHCenter);
  f.id873->setPicture(kLogoPicture, true);
  setWindowTitle(QStringLiteral("About - Zevpix v2.12"));
  f.id464->setText(AboutNotice());
  ApplyDialogLook(this);
}

AboutDialog::~AboutDialog() = default;

int AboutDialog::exec() { return QDialog::exec(); }

void AboutDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // A show event can come again after the window was hidden; the flag limits centring to the first
  // one, so a position the user chose later is kept.
  if (!d_->setUp) {
    d_->setUp = true;
    CentreOnScreen(this);
  }
}

void AboutDialog::reject() { done(2); }

}  // namespace zev::ui
