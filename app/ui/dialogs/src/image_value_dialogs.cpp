// The viewer's parameter dialogs (see image_value_dialogs.h).
#include <zev/ui/dialogs/image_value_dialogs.h>

#include <zev/ui/controls/bit_button.h>
#include <zev/ui/controls/dialog_look.h>

#include "dialog_parts.h"
#include "ui_contrastdialog.h"
#include "ui_jpegqualitydialog.h"
#include "ui_resizedialog.h"

#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace zev::ui {

namespace {

// A decimal text as the dialogs read it: leading blanks, an optional sign,
// digits; anything else ends the number. Out-of-range values are clamped.
int ParseValue(const std::string &text) {
  // Text without a leading number gives 0, and "12abc" gives 12.
  const long v = std::strtol(text.c_str(), nullptr, 10);
  // Half the int range leaves room for doubling: the resize dialog uses 2 * v as the upper end of
  // its bars, and twice INT_MAX / 2 still fits in an int.
  return int(std::clamp<long>(v, INT_MIN / 2, INT_MAX / 2));
}

}  // namespace

// State shared by the value dialogs. A derived constructor fills `bars` and `form`, then calls
// SetUp(), which wires only the bars it finds there.
struct ValueDialog::Private {
  struct Bar {
    QScrollBar *bar;
    QLabel *value;
    // Points at the caller's string, which must outlive the dialog; it is written when OK is
    // pressed.
    std::string *text;
    int width;  // characters the value is right-aligned in
  };
  std::vector<Bar> bars;
  int helpContext = 1;
  // Set at the first show, so that hiding and showing the dialog again does not release the
  // compression a second time.
  bool setUp = false;
  // Keeps the generated form alive as long as the dialog.
  std::shared_ptr<void> form;

  static void Show(const Bar &b) {
    // The width is a minimum: 5 in width 4 gets three leading blanks, -128 fills it exactly, and a
    // longer number is shown whole.
    b.value->setText(QString::asprintf("%*d", b.width, b.bar->value()));
  }
};

ValueDialog::ValueDialog(QWidget *parent, std::unique_ptr<Private> d) : QDialog(parent), d_(std::move(d)) {}

ValueDialog::~ValueDialog() = default;

int ValueDialog::exec() { return QDialog::exec(); }

// Esc and closing the window come through here and end like Cancel, leaving the callers' strings
// as they were.
void ValueDialog::reject() { done(kResultCancel); }

void ValueDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  if (!d_->setUp) {
    d_->setUp = true;
    ReleaseCompression(ThreadRelease::Always);
  }
}

namespace {

// Wires the bars, their value texts and the standard buttons of a dialog.
template <typename Form>
void SetUp(ValueDialog *dialog, ValueDialog::Private &d, Form &form, int helpContext) {
  d.helpContext = helpContext;
  for (auto &b : d.bars) {
    b.value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    b.bar->setSingleStep(1);
    b.bar->setPageStep(10);
    // Shows the starting value by hand, since the bar got it before valueChanged was connected.
    ValueDialog::Private::Show(b);
    // The lambda holds its own copy of the Bar, so it does not depend on where the vector keeps
    // its elements.
    QObject::connect(b.bar, &QScrollBar::valueChanged, dialog, [b] { ValueDialog::Private::Show(b); });
  }
  const auto buttons = AddStandardButtons(form.buttonRow, dialog, {kIdOk, kIdCancel, kIdHelp});
  // `d` is taken by reference and belongs to the dialog, so it must stay in place as long as the
  // buttons can be clicked. The texts are written before done(), so they are ready when exec()
  // returns.
  QObject::connect(buttons[0], &QAbstractButton::clicked, dialog, [dialog, &d] {
    for (auto &b : d.bars)
      *b.text = std::to_string(b.bar->value());
    dialog->done(ValueDialog::kResultOk);
  });
  QObject::connect(buttons[1], &QAbstractButton::clicked, dialog,
                   [dialog] { dialog->done(ValueDialog::kResultCancel); });
  QObject::connect(buttons[2], &QAbstractButton::clicked, dialog, [helpContext] { RequestHelp(helpContext); });
  ApplyDialogLook(dialog);
}

}  // namespace

JpegQualityDialog::JpegQualityDialog(std::string &quality, QWidget *parent)
    : ValueDialog(parent, std::make_unique<Private>()) {
  auto form = std::make_shared<Ui::JpegQualityDialog>();
  form->setupUi(this);
  // The shared pointer to void still destroys the form as its real type, which lets one member
  // hold three different form classes.
  d_->form = form;
  form->id728->setRange(0, 99);
  form->id728->setValue(3);
  d_->bars.push_back({form->id728, form->id729, &quality, 3});
  SetUp(this, *d_, *form, 14);
  form->id729->setText(QString::fromStdString(quality));
}

ResizeDialog::ResizeDialog(ValuePair &size, QWidget *parent) : ValueDialog(parent, std::make_unique<Private>()) {
  auto form = std::make_shared<Ui::ResizeDialog>();
  form->setupUi(this);
  d_->form = form;
  form->id732->setOrientation(Qt::Vertical);
  form->id732->setMinimumSize(QSize(0, 120));
  // A vertical scroll bar has its minimum at the top; inverted, moving the slider up raises the
  // value.
  form->id732->setInvertedAppearance(true);
  form->label732->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  form->row732->setAlignment(form->label732, Qt::AlignVCenter);
  form->row732->setAlignment(form->id733, Qt::AlignVCenter);
  for (auto [bar, text] : {std::pair{form->id730, &size.first}, std::pair{form->id732, &size.second}}) {
    // Zero, negative or unreadable sizes start at 1. A text of "640" gives a range of 1 to 1280
    // with the slider near the middle.
    const int v = std::max(1, ParseValue(*text));
    // The range goes first, because setValue() clamps to the range in force at that moment.
    bar->setRange(1, 2 * v);
    bar->setValue(v);
  }
  d_->bars.push_back({form->id730, form->id731, &size.first, 4});
  d_->bars.push_back({form->id732, form->id733, &size.second, 4});
  SetUp(this, *d_, *form, 1);
}

ContrastDialog::ContrastDialog(ValuePair &values, QWidget *parent)
    : ValueDialog(parent, std::make_unique<Private>()) {
  auto form = std::make_shared<Ui::ContrastDialog>();
  form->setupUi(this);
  d_->form = form;
  for (auto [bar, text] : {std::pair{form->id730, &values.first}, std::pair{form->id732, &values.second}}) {
    // Both bars run evenly around 0; a text such as "200" starts at 128.
    bar->setRange(-128, 128);
    bar->setValue(std::clamp(ParseValue(*text), -128, 128));
  }
  d_->bars.push_back({form->id730, form->id731, &values.first, 4});
  d_->bars.push_back({form->id732, form->id733, &values.second, 4});
  SetUp(this, *d_, *form, 1);
}

namespace {
template <typename Dialog>
bool AskPair(std::string &first, std::string &second, QWidget *parent) {
  // The dialog works on copies, and both strings are copied back together after OK.
  ValuePair values{first, second};
  Dialog dialog(values, parent);
  if (dialog.exec() != ValueDialog::kResultOk)
    return false;
  first = values.first;
  second = values.second;
  return true;
}
}  // namespace

bool AskSize(std::string &width, std::string &height, QWidget *parent) {
  return AskPair<ResizeDialog>(width, height, parent);
}

bool AskContrast(std::string &contrast, std::string &brightness, QWidget *parent) {
  return AskPair<ContrastDialog>(contrast, brightness, parent);
}

bool AskJpegQuality(std::string &quality, QWidget *parent) {
  // No copy is needed here: the dialog writes to `quality` only in its OK handler.
  JpegQualityDialog dialog(quality, parent);
  return dialog.exec() == ValueDialog::kResultOk;
}

}  // namespace zev::ui
