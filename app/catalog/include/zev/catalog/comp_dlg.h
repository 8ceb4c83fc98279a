// TCompDlg: the "Compression Status" window (dialog 700) of a catalog. It
// owns the catalog's compression queue and draws what the queue reports:
// the status, key, method, bytes and pending texts, the pie of the object
// being packed (701), the bar of the whole database (707) and the list of
// waiting keys (702), with the commands "Delete" (737), "Delete ALL" (738),
// "Abort Current Image" / "Push to Resume" (1013), OK (1010, hides) and
// Help (1012, topic 15). It is made hidden; the catalog's Status button
// shows it.
//
// The window registers itself as the compression target of the Qt UI seam
// while it lives. The queue's "displayed entry stored" notice reaches the
// catalog as a queued call, after the compression thread's tick returned.
#ifndef ZEV_CATALOG_COMP_DLG_H
#define ZEV_CATALOG_COMP_DLG_H

#include <QBrush>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zev/catalog/ui_targets.h>
#include <zev/objects/comp_queue.h>
#include <zev/ui/controls/gauges.h>

class QLabel;
namespace zev {
class QtTickHost;
}
class QListWidget;
class QAbstractButton;

namespace zev {

class TCompDlg : public QDialog, public CompressionUiTarget, public ui::GaugeBrushSource {
  Q_OBJECT

public:
  // The catalog must outlive the window. `packer` replaces AccuComp (tests).
  explicit TCompDlg(TCompCatalog &catalog, QWidget *parent = nullptr, TCompQueue::Packer packer = {});
  // Ends the compression thread and releases the queued objects.
  ~TCompDlg() override;

  // SetupWindow: hidden, totals shown, the compression thread started.
  // False when the thread could not be started. Without an installed Qt
  // tick host the window installs one of its own for its lifetime, so the
  // job always runs from the event loop.
  bool Setup();
  // True when the queue is empty; otherwise the window is shown and false.
  bool CanClose();
  TCompQueue &Queue() { return *queue_; }
  const TCompQueue &Queue() const { return *queue_; }

  // Commands (also reached through the buttons).
  void HideWindow();        // 1010 OK and Cancel/Escape
  void AbortOrResume();     // 1013
  bool DeleteSelected();    // 737: the selected key of the queue list
  bool DeleteAll();         // 738
  void ShowHelp();          // 1012: help topic 15

  // What the window shows (tests and screenshots).
  QString Text(CompressionText which) const;
  int PieMaximum() const;
  int PieValue() const;
  int BarMaximum() const;
  int BarValue() const;
  QStringList QueueKeys() const;
  QListWidget *queueList() const { return list_; }

  // ---- CompressionUiTarget ----
  void SetCompressionText(CompressionText which, std::string_view text) override;
  void SetCompressionPie(int32_t maximum, int32_t value) override;
  void SetCompressionBar(int32_t maximum, int32_t value) override;
  void SetCompressionQueue(const std::vector<std::string> &keys) override;
  void ShowCompressionWindow(bool visible) override;

  // ---- GaugeBrushSource ----
  // 100 pie done RGB(16, 0, 16), 101 pie rest RGB(255, 0, 0), 102 bar frame
  // RGB(16, 0, 16), 103 bar fill RGB(0, 0, 255).
  QBrush GaugeBrush(const QWidget *gauge, int type) const override;

  static constexpr int kHelpContext = 15;

protected:
  void reject() override;

private:
  class CatalogRelay;
  QLabel *label(CompressionText which) const;
  void buildControls();

  std::unique_ptr<CatalogRelay> relay_;
  std::unique_ptr<TCompQueue> queue_;
  std::unique_ptr<QtTickHost> ownTick_;
  QLabel *texts_[6] = {};
  ui::PieCtrl *pie_ = nullptr;
  ui::BarCtrl *bar_ = nullptr;
  QListWidget *list_ = nullptr;
  QAbstractButton *abort_ = nullptr;
};

}  // namespace zev

#endif  // ZEV_CATALOG_COMP_DLG_H
