// Shooter: shows a window, lets the event loop draw it, and saves the
// window's own picture (QWidget::grab, no screen around it) as a PNG in the
// output folder, keeping a list of what was taken for the index page.
#ifndef ZEV_SCREENSHOTS_SHOOTER_H
#define ZEV_SCREENSHOTS_SHOOTER_H

#include <QDir>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zevshots {

// Runs the event loop for `ms` milliseconds.
void Settle(int ms);
// Runs the event loop until `done` holds or `timeoutMs` passed; the result
// of `done` at the end.
bool SettleUntil(const std::function<bool()> &done, int timeoutMs);

class Shooter {
public:
  struct Shot {
    QString file, title, description;
    QSize size;
  };

  explicit Shooter(const QDir &out) : out_(out) {}

  // Shows `window` (if hidden), waits for it to be drawn and saves it as
  // `name`.png. A picture that is empty or of one colour is a failure.
  bool Take(QWidget *window, const QString &name, const QString &title, const QString &description);
  // Moves the picture `file` to the front of the index.
  void PutFirst(const QString &file);
  // Records a scene that could not be made.
  void Fail(const QString &what) { failures_ << what; }

  const QList<Shot> &Shots() const { return shots_; }
  const QStringList &Failures() const { return failures_; }
  // Writes index.md into the output folder: one section per picture.
  bool WriteIndex() const;

private:
  QDir out_;
  QList<Shot> shots_;
  QStringList failures_;
};

}  // namespace zevshots

#endif  // ZEV_SCREENSHOTS_SHOOTER_H
