// Helpers of the dialog tests: running a dialog modally while a script
// presses its controls, recording help requests and the compression
// thread's release, and a logo source that needs no plug-in.
#ifndef ZEV_UI_DIALOGS_TESTS_DIALOG_KIT_H
#define ZEV_UI_DIALOGS_TESTS_DIALOG_KIT_H

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QDialog>
#include <QCheckBox>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <zev/help/help.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/logo_picture.h>

namespace kit {

// The named control of `dialog` (fails the test when it is missing).
template <class T = QWidget>
T *control(QWidget &dialog, const char *name) {
  T *w = dialog.findChild<T *>(QString::fromLatin1(name));
  if (!w)
    qWarning("no control %s", name);
  return w;
}

// Runs `dialog` modally; `script` runs once it is open. A dialog the script
// leaves open is ended with -1 after a while, so a test never hangs.
inline int runModal(QDialog &dialog, const std::function<void()> &script) {
  QTimer::singleShot(0, &dialog, script);
  QTimer::singleShot(10000, &dialog, [&dialog] {
    if (dialog.isVisible())
      dialog.done(-1);
  });
  return dialog.exec();
}

// A left click on the named button: in its middle, on a check box's box.
inline void click(QWidget &dialog, const char *name) {
  QWidget *w = control(dialog, name);
  QVERIFY(w);
  const QPoint at = w->inherits("QCheckBox") ? QPoint(6, w->height() / 2) : w->rect().center();
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Records help requests without showing help.
class HelpRecorder {
public:
  HelpRecorder() {
    zev::help::SetRequestObserver([this](zev::help::Request request, int context) {
      if (request == zev::help::Request::Context)
        contexts.push_back(context);
      return false;
    });
  }
  ~HelpRecorder() { zev::help::SetRequestObserver(nullptr); }
  std::vector<int> contexts;
};

// What pressing Help and then a closing button of a running dialog gave.
struct HelpPress {
  bool openAfterHelp = false;  // the dialog stayed up after Help
  std::vector<int> contexts;   // help contexts asked for
  int result = 0;              // the dialog's result
};

// Runs `dialog`, presses its Help button (id1012), then `closeButton`.
inline HelpPress pressHelpThen(QDialog &dialog, const char *closeButton) {
  HelpRecorder help;
  HelpPress press;
  press.result = runModal(dialog, [&] {
    click(dialog, "id1012");
    press.openAfterHelp = dialog.isVisible();
    click(dialog, closeButton);
  });
  press.contexts = help.contexts;
  return press;
}

// Counts how often a dialog lets the compression thread run again;
// `paused` is what the queue answers when asked whether it is paused.
class ResumeRecorder {
public:
  explicit ResumeRecorder(bool pausedNow = true) : paused(pausedNow) {
    zev::SetCompressionResumer([this] {
      ++resumed;
      paused = false;
    });
    zev::SetCompressionPausedQuery([this] { return paused; });
  }
  ~ResumeRecorder() {
    zev::SetCompressionResumer(nullptr);
    zev::SetCompressionPausedQuery(nullptr);
  }
  bool paused;
  int resumed = 0;
};

// Logo pictures of fixed sizes, no metafile.
class FakeLogos : public zev::ui::LogoSource {
public:
  FakeLogos() { zev::ui::SetLogoSource(this); }
  ~FakeLogos() override { zev::ui::SetLogoSource(nullptr); }
  QImage Bitmap(int id) override {
    if (id != 104 && id != 105)
      return {};
    QImage image(id == 104 ? QSize(108, 122) : QSize(74, 98), QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
  }
  QByteArray Metafile() override {
    ++metafileRequests;
    return {};
  }
  int metafileRequests = 0;
};

}  // namespace kit

#endif  // ZEV_UI_DIALOGS_TESTS_DIALOG_KIT_H
