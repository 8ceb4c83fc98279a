// The parameter dialogs of the viewer's picture operations: "JPEG Quality"
// (902), "Resize Image" (903) and "Contrast/Brightness" (907). Each shows
// its values on scroll bars with the value beside each bar, and exchanges
// them with its caller as decimal texts. OK (1) copies the shown values
// back into the caller's texts; Cancel (2) leaves them as they were.
#ifndef ZEV_UI_DIALOGS_IMAGE_VALUE_DIALOGS_H
#define ZEV_UI_DIALOGS_IMAGE_VALUE_DIALOGS_H

#include <memory>
#include <string>

#include <QDialog>

namespace zev::ui {

// The two texts of dialogs 903 and 907: width and height, or contrast and
// brightness.
struct ValuePair {
  std::string first, second;
};

class ValueDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultOk = 1, kResultCancel = 2;
  // The bars and texts of one dialog (opaque).
  struct Private;
  ~ValueDialog() override;
  int exec() override;

protected:
  ValueDialog(QWidget *parent, std::unique_ptr<Private> d);
  void showEvent(QShowEvent *event) override;
  void reject() override;
  std::unique_ptr<Private> d_;
};

// 902: the quality on a bar of 0..99 (starting at position 3 whatever the
// text says, as the dialog always has).
class JpegQualityDialog final : public ValueDialog {
  Q_OBJECT
public:
  JpegQualityDialog(std::string &quality, QWidget *parent = nullptr);
};

// 903: each value v on a bar of 1..2v at v (a value below 1 counts as 1).
class ResizeDialog final : public ValueDialog {
  Q_OBJECT
public:
  ResizeDialog(ValuePair &size, QWidget *parent = nullptr);
};

// 907: contrast and brightness on bars of -128..128.
class ContrastDialog final : public ValueDialog {
  Q_OBJECT
public:
  ContrastDialog(ValuePair &values, QWidget *parent = nullptr);
};

// Runs dialog 903 / 907 / 902 on the caller's texts, which OK replaces;
// true for OK.
bool AskSize(std::string &width, std::string &height, QWidget *parent);
bool AskContrast(std::string &contrast, std::string &brightness, QWidget *parent);
bool AskJpegQuality(std::string &quality, QWidget *parent);

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_IMAGE_VALUE_DIALOGS_H
