/*
 * Photographs windows into PNG files and writes a Markdown page that shows them. Take shows the
 * window, runs the event loop so it can paint, grabs it and refuses a blank picture. Pictures that
 * were saved enter shots_, and the reason for a refusal goes to failures_. WriteIndex writes its
 * sections in the order of shots_, so PutFirst has to run before it.
 */
#include "shooter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace zevshots {

void Settle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The condition is asked before the clock, so one that already holds returns without running the
// event loop. After the timeout it is asked once more, which catches a change made during the last
// wait.
bool SettleUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs)
      return done();
    Settle(10);
  }
  return true;
}

namespace {

// True when the picture has at least two colours (sampled on a grid).
bool HasContent(const QImage &image) {
  if (image.isNull())
    return false;
  QSet<QRgb> seen;
  // The step is a 64th of each side but at least 1, or the loops would not advance on a small
  // picture: 640 pixels give a step of 10, 40 pixels a step of 1.
  const int stepX = std::max(1, image.width() / 64), stepY = std::max(1, image.height() / 64);
  for (int y = 0; y < image.height(); y += stepY)
    for (int x = 0; x < image.width(); x += stepX) {
      seen.insert(image.pixel(x, y));
      if (seen.size() > 1)
        return true;
    }
  return false;
}

}  // namespace

bool Shooter::Take(QWidget *window, const QString &name, const QString &title, const QString &description) {
  if (window == nullptr) {
    Fail(name + ": no window");
    return false;
  }
  if (!window->isVisible())
    window->show();
  window->raise();
  // Let the window be laid out, exposed and painted (timers of its own
  // controls included).
  Settle(150);
  const QPixmap picture = window->grab();
  const QImage image = picture.toImage();
  if (!HasContent(image)) {
    Fail(name + ": the window drew nothing");
    return false;
  }
  const QString file = name + QStringLiteral(".png");
  if (!image.save(out_.filePath(file), "PNG")) {
    Fail(name + ": cannot write " + out_.filePath(file));
    return false;
  }
  shots_.append({file, title, description, image.size()});
  return true;
}

// A name that is not in the list leaves the order as it is.
void Shooter::PutFirst(const QString &file) {
  for (qsizetype i = 0; i < shots_.size(); ++i)
    if (shots_[i].file == file) {
      shots_.move(i, 0);
      return;
    }
}

bool Shooter::WriteIndex() const {
  QFile file(out_.filePath(QStringLiteral("index.md")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    return false;
  QTextStream text(&file);
  text << "# Screenshots\n\n"
       << "The windows of Zevpix, taken by `zevpix-screenshots` (run `scripts/screenshots.sh`) with sample\n"
       << "pictures it makes itself. Each picture shows the window alone.\n\n";
  for (const Shot &shot : shots_)
    text << "## " << shot.title << "\n\n"
         << shot.description << "\n\n"
         << "![" << shot.title << "](" << shot.file << ")\n\n";
  return text.status() == QTextStream::Ok;
}

}  // namespace zevshots
