// QtUi: the UI seam on real Qt widgets. Message boxes are QMessageBox with
// the ZEV_MB_* buttons and icons (and the beep), System Error pages are the
// "System Error!" dialog, job progress is the modeless progress window, and
// the catalog's and the compression window's calls go to the windows that
// registered themselves as targets (ui_targets.h). Installed once by the
// program (zev::InstallUi), which also routes the libraries' boxes here.
#ifndef ZEV_CATALOG_QT_UI_H
#define ZEV_CATALOG_QT_UI_H

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include <zev/catalog/ui_targets.h>
#include <zev/support/ui_seam.h>

class QMessageBox;

namespace zev {

// The window that receives the catalog window's calls (the status line,
// the counters, the page scroll bar) and the one that receives the
// compression status window's calls. Null unregisters; a target must
// unregister itself before it is destroyed. Process-wide, read by QtUi.
void SetCatalogTarget(CatalogUiTarget *target);
void SetCompressionTarget(CompressionUiTarget *target);
CatalogUiTarget *CatalogTarget();
CompressionUiTarget *CompressionTarget();

// The message box a QtUi shows for `style` (buttons, icon, default button),
// made but not run, so its shape can be checked. The caller owns it.
std::unique_ptr<QMessageBox> MakeMessageBox(std::string_view text, std::string_view caption,
                                            unsigned style, QWidget *parent);
// The answer (ZEV_ID*) for the button a box made by MakeMessageBox closed with.
int MessageBoxAnswer(const QMessageBox &box);

class QtUi : public UiSeam {
public:
  // Boxes and pages are owned by `owner` when given (else by the active
  // window of the application).
  explicit QtUi(QWidget *owner = nullptr);
  ~QtUi() override;

  void SetOwner(QWidget *owner);

  // Calls without a registered target are remembered, so the getters give
  // the last values set.
  void SetStatusText(std::string_view text) override;
  void SetPageCounter(std::string_view text) override;
  void SetImageCounter(std::string_view text) override;
  void SetPageScrollRange(int minimum, int maximum, bool redraw) override;
  void SetPageScrollPos(int position, bool redraw) override;
  int PageScrollPos() const override;
  int PageScrollMax() const override;
  // The wait cursor over the whole program (nested calls are balanced).
  void SetWaitCursor(bool waiting) override;

  void SetCompressionText(CompressionText which, std::string_view text) override;
  void SetCompressionPie(int32_t maximum, int32_t value) override;
  void SetCompressionBar(int32_t maximum, int32_t value) override;
  void SetCompressionQueue(const std::vector<std::string> &keys) override;
  void ShowCompressionWindow(bool visible) override;

  // The open progress window (null when none), for the caller's layout.
  QWidget *ProgressWindow() const;

protected:
  int showMessageBox(std::string_view text, std::string_view caption, unsigned style) override;
  void showSystemPage(int page, bool isNote, const std::array<std::string, 9> &lines,
                      const std::string &resourceLine) override;
  bool showProgress(std::string_view title, int total) override;
  void updateProgress(int position, const std::string &first, const std::string &second) override;
  // Lets the program's events through, so Cancel of the progress window works.
  void pollProgress() override;
  void closeProgress() override;

private:
  QWidget *parentWindow() const;
  QPointer<QWidget> owner_;
  QPointer<QWidget> progress_;
  // The progress window is redrawn and events are let through at most every
  // kProgressPeriodMs: a job of thousands of small steps (listing a large
  // database) must not spend its time painting the window.
  static constexpr int kProgressPeriodMs = 50;
  QElapsedTimer progressShown_, progressPolled_;
  int progressTotal_ = 0;
  bool waitCursor_ = false;
  std::string status_, pageCounter_, imageCounter_;
  int scrollMin_ = 0, scrollMax_ = 0, scrollPos_ = 0;
};

}  // namespace zev

#endif  // ZEV_CATALOG_QT_UI_H
