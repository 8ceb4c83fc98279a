// SoundManagerDialog (906, "Sound Manager"): records, plays and deletes the
// sound attached to a catalog entry. A recording is limited to 60 seconds,
// counted by a one-second timer and shown on a pie gauge.
#ifndef ZEV_UI_DIALOGS_SOUND_MANAGER_DIALOG_H
#define ZEV_UI_DIALOGS_SOUND_MANAGER_DIALOG_H

#include <memory>

#include <QDialog>

#include <zev/ui/controls/gauges.h>

namespace zev {
class TBitmapObj;
}

namespace zev::ui {

class SoundManagerDialog : public QDialog, public GaugeBrushSource {
  Q_OBJECT
public:
  static constexpr int kLimitSeconds = 60;

  SoundManagerDialog(TBitmapObj &entry, QWidget *parent = nullptr);
  ~SoundManagerDialog() override;

  // Runs modally; 1 when closed with OK (a recording in progress is kept).
  int exec() override;
  // Dark for the done part of the pie (100), red for the rest (101).
  QBrush GaugeBrush(const QWidget *gauge, int type) const override;

  // One tick of the one-second timer: while recording, counts the second and
  // stops the recording after the limit.
  void Tick();
  bool IsRecording() const;
  int Seconds() const;

protected:
  void reject() override;
  void showEvent(QShowEvent *event) override;

private:
  void record();
  void stop();
  void play();
  void remove();
  void showIdle();
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_SOUND_MANAGER_DIALOG_H
