/*
 * Walks a directory tree on a worker thread and delivers the results as signals on the thread that
 * owns the object. The worker appends paths to a list under a mutex and counts in atomics, all in
 * a block both threads share; a timer drains that block and emits the signals. A walk counts as
 * running until its thread is joined, either by stop() or by the drain that sees it done.
 */
#include "background_walk.h"

#include <atomic>
#include <mutex>

#include <QFile>

#include <zev/support/dir_walk.h>

namespace zev::ui {

namespace {
constexpr int kPollMs = 30;
}

struct BackgroundWalk::Shared {
  std::mutex mutex;
  QStringList pending;  // guarded by mutex
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::atomic<bool> completed{false};
  std::atomic<int> directories{0};
  std::atomic<int> files{0};
};

BackgroundWalk::BackgroundWalk(QObject *parent) : QObject(parent) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &BackgroundWalk::drain);
}

BackgroundWalk::~BackgroundWalk() { stop(); }

void BackgroundWalk::start(const QString &directory, const QString &pattern) {
  stop();
  shared_ = std::make_shared<Shared>();
  const std::string start = QFile::encodeName(directory).toStdString();
  const std::string mask = pattern.toStdString();
  // The thread captures the shared block and copies of its strings, not the object itself.
  thread_ = std::thread([shared = shared_, start, mask] {
    const bool ok = WalkDirectory(
        start, mask,
        [&shared](const std::string &relative) {
          {
            std::lock_guard lock(shared->mutex);
            shared->pending.append(QFile::decodeName(QByteArray::fromStdString(relative.substr(1))));
          }
          ++shared->files;
          return !shared->cancel.load();
        },
        [&shared](const std::string &) {
          ++shared->directories;
          return !shared->cancel.load();
        });
    // Set before `done`, so a drain that sees `done` also reads the final result.
    shared->completed = ok;
    shared->done = true;
  });
  poll_.start();
}

// The cancel flag must be set before the join, or the caller would wait for the whole walk.
void BackgroundWalk::stop() {
  poll_.stop();
  if (shared_)
    shared_->cancel = true;
  if (thread_.joinable())
    thread_.join();
  shared_.reset();
}

void BackgroundWalk::drain() {
  if (!shared_)
    return;
  const bool done = shared_->done.load();  // read before the batch: nothing is left behind
  QStringList batch;
  {
    std::lock_guard lock(shared_->mutex);
    batch.swap(shared_->pending);
  }
  // Signals may stop or restart the walk: keep what this pass needs.
  const std::shared_ptr<Shared> shared = shared_;
  if (!batch.isEmpty())
    emit found(batch);
  // A slot that called stop() leaves a null pointer here, and one that called start() leaves
  // another block; either way this pass is over.
  if (shared_ != shared)
    return;
  emit progress(shared->directories.load(), shared->files.load());
  if (shared_ != shared || !done)
    return;
  poll_.stop();
  if (thread_.joinable())
    thread_.join();
  shared_.reset();
  emit finished(shared->completed.load());
}

}  // namespace zev::ui
