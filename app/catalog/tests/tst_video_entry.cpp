// Video clips in the catalog, on clips FFmpeg's command-line tool writes in
// the set-up: a clip imported from its file shows its first frame and a
// frame as its thumbnail, the Video button plays it into the slide window
// (two grabs during the play differ) and goes back to where it started, the
// page scroll bar steps and seeks through its frames, a stored clip plays
// again after it is read back, and exporting writes the file's own bytes
// under its own extension. A clip no decoder reads says so, at once.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSet>
#include <QTest>

#include <cstring>

#include <zev/catalog/export_command.h>
#include <zev/catalog/zev_dlg.h>
#include <zev/mci/test_clip.h>
#include <zev/mci/mci.h>
#include <zev/support/diagnostics.h>
#include <zev/objects/accucomp.h>
#include <zev/objects/avi_obj.h>
#include <zev/ui/controls/bitmap_drawing.h>

#include "tst_queue_fixture.h"

using namespace zev;
using namespace zev::testing;

namespace {

// Colours in a grabbed picture (a black window has one).
int Colours(const QImage &image) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4)
      seen.insert(image.pixel(x, y));
  return seen.size();
}

}  // namespace

// Writes a 5-second clip with ffmpeg; without the tool the test fails in CI
// and is skipped elsewhere.
#define REQUIRE_CLIP(path, size, codec)                                            \
  do {                                                                             \
    const std::string why_ = zev::mci::testing::MakeClip(path, size, 5, 25, codec); \
    if (!why_.empty()) {                                                           \
      if (zev::mci::testing::InCi())                                               \
        QFAIL(why_.c_str());                                                       \
      QSKIP(why_.c_str());                                                         \
    }                                                                              \
  } while (0)

class VideoEntryTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void importedClipPlaysIntoTheSlideWindow();
  void storedClipPlaysAndExportsItsOwnBytes_data();
  void storedClipPlaysAndExportsItsOwnBytes();
  void clipWithoutDecoderSaysSoAtOnce();

private:
  std::unique_ptr<TZevDlg> open(const std::string &db);
  QImage grabSlide(TZevDlg &dlg);

  std::unique_ptr<Environment> env_;
  std::unique_ptr<ScriptedUi> ui_;
  int dbNumber_ = 0;
};

void VideoEntryTest::initTestCase() {
  // The clips' sound plays nowhere: no sound server in this test.
  qputenv("PULSE_SERVER", "unix:/nonexistent/zevpix-no-server");
  env_ = std::make_unique<Environment>();
  ui::InstallBitmapDrawing();
}

void VideoEntryTest::init() {
  ui_ = std::make_unique<ScriptedUi>();
  InstallUi(ui_.get());
}

void VideoEntryTest::cleanup() {
  InstallUi(nullptr);
  ui_.reset();
}

std::unique_ptr<TZevDlg> VideoEntryTest::open(const std::string &db) {
  std::ofstream(db, std::ios::binary | std::ios::app).flush();
  auto dlg = std::make_unique<TZevDlg>(QString::fromStdString(db), false);
  dlg->setAttribute(Qt::WA_DeleteOnClose, false);
  dlg->show();
  (void)QTest::qWaitForWindowExposed(dlg.get());
  dlg->displayed().ProbeMediaDevices();  // the media layer's own answer
  return dlg;
}

QImage VideoEntryTest::grabSlide(TZevDlg &dlg) {
  QApplication::processEvents();
  auto *slide = dlg.findChild<QWidget *>(QStringLiteral("id475"));
  return slide ? slide->grab().toImage() : QImage();
}

void VideoEntryTest::importedClipPlaysIntoTheSlideWindow() {
  const std::string clip = env_->Path("clip.avi");
  REQUIRE_CLIP(clip, "320x240", "-c:v mpeg4 -q:v 4 -c:a pcm_s16le");
  auto dlg = open(env_->Path("play.bif"));
  DisplayedEntry &entry = dlg->displayed();
  QVERIFY(entry.VideoPossible());
  QVERIFY(entry.ShowSlideObj(clip, true, nullptr, 0, false));
  TBitmapObj *shown = entry.SlideObj();
  QCOMPARE(int(shown->Kind), int(TBitmapRecord::kVideo));
  QVERIFY(shown->HasVideo && shown->AVIObj && shown->AVIObj->DeviceOpen);
  QCOMPARE(int(shown->AVIObj->FrameCount), 125);
  QCOMPARE(int(shown->AVIObj->SourceWidth), 320);
  QCOMPARE(ui_->PageScrollMax(), 124);
  // The thumbnail is a frame of the test pattern, not the video picture.
  QVERIFY(shown->AccuIcon >= 0);
  QImage icon(64, 48, QImage::Format_ARGB32);
  QVERIFY(zevimg_render_argb(shown->AccuIcon, 64, 48, reinterpret_cast<uint32_t *>(icon.bits()),
                             static_cast<size_t>(icon.bytesPerLine())) >= 0);
  QVERIFY(Colours(icon) > 6);
  // The first frame shows at once, clipped to the window's box.
  QTRY_VERIFY(Colours(grabSlide(*dlg)) > 6);
  const QImage first = grabSlide(*dlg);

  // Stepping with the page scroll bar: frame 100 is another picture.
  ui_->SetPageScrollPos(100, true);
  entry.PageChanged();
  QCOMPARE(shown->AVIObj->Position(), 100);
  QCOMPARE(ui_->PageCounter(), std::string("100 of 124"));
  const QImage hundred = grabSlide(*dlg);
  QVERIFY(hundred != first);
  ui_->SetPageScrollPos(101, true);
  entry.PageChanged();
  QCOMPARE(shown->AVIObj->Position(), 101);

  // Video: plays from there in the slide window while the program goes on.
  QElapsedTimer timer;
  timer.start();
  entry.Video();
  QVERIFY2(timer.elapsed() < 1500, "the Video button waited for the clip");
  QVERIFY(shown->AVIObj->Playing());
  QTest::qWait(250);
  const QImage early = grabSlide(*dlg);
  QTest::qWait(350);
  const QImage later = grabSlide(*dlg);
  QVERIFY(Colours(early) > 6 && Colours(later) > 6);
  QVERIFY2(early != later, "the frames of the play reach the window");
  // At the end it is back where it started, and so is the scroll bar.
  QTRY_VERIFY_WITH_TIMEOUT(!shown->AVIObj->Playing(), 3000);
  QTRY_COMPARE(shown->AVIObj->Position(), 101);
  QTRY_COMPARE(ui_->PageScrollPos(), 101);
  QVERIFY(ui_->Boxes().empty());

  // Full: the clip plays from its start in a window of its own.
  auto *full = dlg->findChild<QAbstractButton *>(QStringLiteral("id459"));
  QVERIFY(full);
  full->click();
  QWidget *window = nullptr;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("videoWindow") && w->isVisible())
      window = w;
  QVERIFY(window);
  QCOMPARE(window->size(), QSize(320, 240));
  QTest::qWait(250);
  const QImage own = window->grab().toImage();
  QTest::qWait(300);
  QVERIFY(Colours(own) > 6);
  QVERIFY(own != window->grab().toImage());
  shown->AVIObj->Stop();
  window->close();

  // Another clip takes the media alias (as a batch import of clips does):
  // stepping and Video open the shown clip again.
  {
    TAVIObj other(clip);
    QVERIFY(other.OpenAVI(clip));
    QVERIFY(!shown->AVIObj->DeviceOpen);
  }
  ui_->SetPageScrollPos(30, true);
  entry.PageChanged();
  QVERIFY(shown->AVIObj->DeviceOpen);
  QCOMPARE(shown->AVIObj->Position(), 30);
  QVERIFY(ui_->Boxes().empty());
}

void VideoEntryTest::storedClipPlaysAndExportsItsOwnBytes_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("codec");
  QTest::addColumn<int>("method");
  QTest::newRow("AVI packed") << "packed.avi" << "-c:v mpeg4 -c:a pcm_s16le" << int(kMethodLzw);
  QTest::newRow("MP4 as it is") << "stored.mp4" << "-c:v libx264 -pix_fmt yuv420p -c:a aac" << int(kMethodNone);
  QTest::newRow("WebM packed") << "web.webm" << "-c:v libvpx -b:v 200k -c:a libvorbis" << int(kMethodLzw);
}

void VideoEntryTest::storedClipPlaysAndExportsItsOwnBytes() {
  QFETCH(QString, name);
  QFETCH(QString, codec);
  QFETCH(int, method);
  const std::string clip = env_->Path(name.toStdString());
  REQUIRE_CLIP(clip, "160x120", codec.toStdString());
  const std::string db = env_->Path("stored" + std::to_string(++dbNumber_) + ".bif");
  {
    std::ofstream(db, std::ios::binary).flush();
    TBitmapObj object(clip);
    QCOMPARE(object.LoadPage(clip, 0, false), 1);
    object.ImageName = name.toUpper().toStdString();
    object.Method = static_cast<uint8_t>(method);
    QVERIFY(AccuComp(object, true));
    SetDatabasePath(db);
    QVERIFY(OpenRezFile());
    QVERIFY(CurrentRezFile()->Put(object, object.ImageName));
    QVERIFY(CloseRezFile());
  }
  auto dlg = open(db);
  DisplayedEntry &entry = dlg->displayed();
  QVERIFY(entry.ShowSlideObj(name.toUpper().toStdString(), false, nullptr, 0, false));
  TBitmapObj *shown = entry.SlideObj();
  QVERIFY(shown && shown->AVIObj && shown->AVIObj->DeviceOpen);
  QCOMPARE(int(shown->AVIObj->FrameCount), 125);
  // The 160 x 120 clip is centred in the slide window.
  QTRY_VERIFY(Colours(grabSlide(*dlg)) > 6);
  const QImage still = grabSlide(*dlg);
  QCOMPARE(still.pixel(10, 10), QColor(Qt::black).rgb());
  ui_->SetPageScrollPos(110, true);
  entry.PageChanged();
  entry.Video();
  QTest::qWait(150);
  const QImage early = grabSlide(*dlg);
  QTest::qWait(300);
  QVERIFY(early != grabSlide(*dlg));
  QTRY_VERIFY_WITH_TIMEOUT(!shown->AVIObj->Playing(), 3000);

  // Export: the file's own bytes, under its own extension.
  const std::string target = env_->Path("copy-" + name.toStdString());
  int askedKind = -1;
  std::string askedName;
  dlg->exportCommand().SetChooser([&](const std::string &initialName, QWidget *, int kind) {
    askedKind = kind;
    askedName = initialName;
    return std::optional<ExportChoice>(ExportChoice{target, 1});
  });
  dlg->exportCommand().Run();
  QCOMPARE(askedKind, 2);
  QCOMPARE(askedName, clip);  // the file's own name and extension are offered
  QCOMPARE(ReadBytes(target), ReadBytes(clip));
  QCOMPARE(ui_->Boxes().back().caption, std::string("AVI file was written."));
}

void VideoEntryTest::clipWithoutDecoderSaysSoAtOnce() {
  const std::string good = env_->Path("good.avi");
  REQUIRE_CLIP(good, "64x48", "-c:v mpeg4 -c:a pcm_s16le");
  // The same clip with its pictures' codec renamed to one nobody knows.
  std::vector<uint8_t> bytes = ReadBytes(good);
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], "FMP4", 4) == 0)
      std::memcpy(&bytes[i], "ZZZZ", 4);
  const std::string bad = env_->Path("unknown.avi");
  std::ofstream(bad, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  auto dlg = open(env_->Path("bad.bif"));
  QElapsedTimer timer;
  timer.start();
  QVERIFY(!dlg->displayed().ShowSlideObj(bad, true, nullptr, 0, false));
  QVERIFY(timer.elapsed() < 2000);
  QVERIFY(dlg->displayed().SlideObj() == nullptr);
  QCOMPARE(ui_->Boxes().back().caption, std::string(" MCI error:"));
  QCOMPARE(ui_->Boxes().back().text, zev::mci::GetErrorString(zev::mci::kInvalidFile));
  // The Video button on a picture shows the video page.
  QVERIFY(dlg->displayed().ShowSlideObj(WritePicture(env_->Path("still.bmp"), 40, 30), true, nullptr, 0, false));
  dlg->displayed().Video();
  QCOMPARE(ui_->Pages().back().page, int{kPageVideoOnly});
}

QTEST_MAIN(VideoEntryTest)
#include "tst_video_entry.moc"
