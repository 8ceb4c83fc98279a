// OleOptionDialog (908, "Select OLE/Clipboard Option"): Paste, Paste Link or
// Copy to Clipboard for the displayed entry; each choice the caller cannot
// serve is disabled.
#ifndef ZEV_UI_DIALOGS_OLE_OPTION_DIALOG_H
#define ZEV_UI_DIALOGS_OLE_OPTION_DIALOG_H

#include <memory>

#include <QDialog>

namespace zev::ui {

class OleOptionDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultCancel = 2, kResultPaste = 875, kResultPasteLink = 876,
                       kResultCopy = 877;

  OleOptionDialog(bool pasteAllowed, bool pasteLinkAllowed, bool copyAllowed,
                  QWidget *parent = nullptr);
  ~OleOptionDialog() override;

  // 875 Paste, 876 Paste Link, 877 Copy to Clipboard, 2 Cancel.
  int exec() override;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_OLE_OPTION_DIALOG_H
