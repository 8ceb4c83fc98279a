// StorageDialog (600, "Database Storage Method"): asks for the key and the
// storage method of the picture(s) being saved. It works on a transfer
// buffer owned by the caller: shown at set-up, written back only on OK.
#ifndef ZEV_UI_DIALOGS_STORAGE_DIALOG_H
#define ZEV_UI_DIALOGS_STORAGE_DIALOG_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>
#include <QString>

namespace zev::ui {

// The dialog's data. Starts as a fresh catalog has it: no key, LZW, "3".
struct StorageTransfer {
  static constexpr std::size_t kKeyBytes = 79;     // edit 605 (UTF-8 bytes)
  static constexpr std::size_t kFactorChars = 2;   // edit 606
  std::string key;
  // Check states of the radio buttons 601 (LZW), 602 (JPEG), 603 (none),
  // 604 (Custom), in that order: 1 checked, 0 not.
  std::array<uint16_t, 4> method{1, 0, 0, 0};
  std::string factor = "3";
};

class StorageDialog : public QDialog {
  Q_OBJECT
public:
  // Results of exec() beside QDialog's: OK 1, Cancel 2, NO 7.
  static constexpr int kResultOk = 1, kResultCancel = 2, kResultNo = 7;

  // `buffer` must outlive the dialog. Without `jpegAllowed` the JPEG choice
  // and the factor edit are disabled; without `keyEditable` the key edit is.
  StorageDialog(StorageTransfer &buffer, bool jpegAllowed, bool keyEditable,
                QWidget *parent = nullptr);
  ~StorageDialog() override;

  // 1 OK (buffer updated), 7 NO or 2 Cancel (buffer untouched).
  int exec() override;

  // A line under the method choices shown while LZW is chosen ("" for
  // none): how much larger the entry of a JPEG photo gets by LZW.
  void setLzwNote(const QString &note);
  // The note as shown now ("" while it is hidden).
  QString lzwNote() const;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  void finish(int result);
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_STORAGE_DIALOG_H
