// JobProgressDialog (500, "Job Progress"): the modeless window with a pie
// gauge that the catalog shows while it opens a database or batch-imports
// files. Its Cancel button (and Escape) only report the wish to stop; the
// abort question and the decision belong to the caller (the UI seam's
// ProgressStep).
#ifndef ZEV_UI_DIALOGS_JOB_PROGRESS_DIALOG_H
#define ZEV_UI_DIALOGS_JOB_PROGRESS_DIALOG_H

#include <memory>

#include <QDialog>
#include <QString>

#include <zev/ui/controls/gauges.h>

namespace zev::ui {

class PieCtrl;

class JobProgressDialog : public QDialog, public GaugeBrushSource {
  Q_OBJECT
public:
  explicit JobProgressDialog(QWidget *parent = nullptr);
  ~JobProgressDialog() override;

  // The caption.
  void setTitle(const QString &title);
  // Starts the gauge: maximum `total`, value 0.
  void setTotal(int total);
  // Moves the gauge to `position`.
  void setPosition(int position);
  // The two value texts (725, 726) under the gauge.
  void setLines(const QString &first, const QString &second);

  PieCtrl *gauge() const;
  // Whether the user has not pressed Cancel since the last setRunning(true).
  bool isRunning() const;
  void setRunning(bool running);

  // The pie's brushes: 100 dark RGB(16, 0, 16), 101 green.
  QBrush GaugeBrush(const QWidget *gauge, int type) const override;

signals:
  // Cancel or Escape was pressed; the window stays open.
  void cancelRequested();

protected:
  void showEvent(QShowEvent *event) override;
  void reject() override;
  void closeEvent(QCloseEvent *event) override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_JOB_PROGRESS_DIALOG_H
