// PrintLayoutDialog (905, "Print Layout"): the page layout of a print. The
// user draws the printed rectangle in the layout window (prnctrl 862) or
// picks a preset; the choice stays in the process-wide PrintLayout() record
// whatever the result. OK also sets PrintNotes().
#ifndef ZEV_UI_DIALOGS_PRINT_LAYOUT_DIALOG_H
#define ZEV_UI_DIALOGS_PRINT_LAYOUT_DIALOG_H

#include <cstdint>
#include <memory>

#include <QDialog>

namespace zev::ui {

class PrintLayoutCtrl;

// Whether the notes are printed under the pictures (process-wide; 0 at
// start, set by OK of the Print Layout dialog).
uint8_t &PrintNotes();

class PrintLayoutDialog : public QDialog {
  Q_OBJECT
public:
  static constexpr int kResultOk = 1, kResultCancel = 2, kResultThumbnailCatalog = 861;

  // `imageHandle`: the image-library picture to preview with "Show";
  // negative when there is no image (Show and the presets are disabled).
  explicit PrintLayoutDialog(int16_t imageHandle, QWidget *parent = nullptr);
  ~PrintLayoutDialog() override;

  // 1 OK (PrintNotes set), 861 "Print Thumnail Catalog", 2 Cancel.
  int exec() override;

  PrintLayoutCtrl *layoutWindow() const;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_PRINT_LAYOUT_DIALOG_H
