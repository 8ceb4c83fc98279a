// AboutDialog (300, "About - Zevpix v2.12"): the program's name, the logo
// window (bmpctrl 873) with the logo plug-in's metafile logo, and the
// copyright notice.
#ifndef ZEV_UI_DIALOGS_ABOUT_DIALOG_H
#define ZEV_UI_DIALOGS_ABOUT_DIALOG_H

#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QString>

namespace zev::ui {

// The copyright notice shown in the About box (at most 128 characters).
QString AboutNotice();
// Replaces where the notice comes from (tests; null restores the program's
// own). A source that gives nothing makes the box show "Could not load".
void SetAboutNoticeSource(std::function<std::optional<QString>()> source);

class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(QWidget *parent = nullptr);
  ~AboutDialog() override;

  // 1 (OK).
  int exec() override;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_ABOUT_DIALOG_H
