// BackgroundWalk: runs the directory walk on a thread of its own and hands
// the files it finds to the GUI thread in batches, so a dialog stays
// responsive over a large tree and can stop the walk at any time.
#ifndef ZEV_UI_DIALOGS_BACKGROUND_WALK_H
#define ZEV_UI_DIALOGS_BACKGROUND_WALK_H

#include <memory>
#include <thread>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace zev::ui {

class BackgroundWalk : public QObject {
  Q_OBJECT
public:
  explicit BackgroundWalk(QObject *parent = nullptr);
  ~BackgroundWalk() override;  // stops a running walk

  // Starts walking `directory` for the files of `pattern` (a running walk is
  // stopped first, without signals).
  void start(const QString &directory, const QString &pattern);
  // Stops a running walk and waits for its thread; no further signals.
  void stop();
  bool running() const { return thread_.joinable(); }

signals:
  // Files found since the last batch: paths relative to the directory,
  // without a leading '/'.
  void found(const QStringList &relativePaths);
  // Directories read and files found so far.
  void progress(int directories, int files);
  // The walk ended by itself: `completed` false when the directory could
  // not be opened.
  void finished(bool completed);

private:
  struct Shared;
  void drain();
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  QTimer poll_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_BACKGROUND_WALK_H
