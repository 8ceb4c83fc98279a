// SystemErrorDialog (901, "System Error!"): one page of nine explanation
// lines beside the note or the error picture, with the resource state under
// them. The one-page-at-a-time rule and the thread pause are the UI seam's.
#ifndef ZEV_UI_DIALOGS_SYSTEM_ERROR_DIALOG_H
#define ZEV_UI_DIALOGS_SYSTEM_ERROR_DIALOG_H

#include <array>
#include <memory>
#include <string>

#include <QDialog>

namespace zev::ui {

// The logo pictures of the page: the note picture and the error picture.
inline constexpr int kSystemNotePicture = 105;
inline constexpr int kSystemErrorPicture = 104;

class SystemErrorDialog : public QDialog {
  Q_OBJECT
public:
  // `page`: the page number (kept for help and tests); `isNote`: the note
  // picture, else the error picture; `lines`: the nine lines (550-558);
  // `resourceLine`: the resource state (559). Sounds the error beep.
  SystemErrorDialog(int page, bool isNote, const std::array<std::string, 9> &lines,
                    const std::string &resourceLine, QWidget *parent = nullptr);
  ~SystemErrorDialog() override;

  int page() const;
  bool isNote() const;

  // Shows it modally until it is closed: 1 by "Oh well...", 2 by Escape.
  int exec() override;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_SYSTEM_ERROR_DIALOG_H
