// The Sound Manager: its texts and buttons at set-up, with a sound and
// without; recording a tone from a private PulseAudio server's null sink,
// the second take appended, the 60-second limit, playing, deleting, OK while
// recording; and recording without a sound server.
#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

#include <zev/host.h>
#include <zev/mci/mci.h>
#include <zev/mci/riff_wave.h>
#include <zev/mci/test_sound.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/objects/wav_obj.h>
#include <zev/support/ui_seam.h>
#include <zev/ui/controls/gauges.h>
#include <zev/ui/dialogs/sound_manager_dialog.h>

#include "kit/dialog_kit.h"

using zev::TBitmapObj;
using zev::TWavObj;
using zev::ui::SoundManagerDialog;
namespace mci = zev::mci;

namespace {

// The text of the named label, read from the live control on each call.
QString Text(QWidget &dialog, const char *name) { return kit::control<QLabel>(dialog, name)->text(); }
bool Enabled(QWidget &dialog, const char *name) { return kit::control(dialog, name)->isEnabled(); }

// The four status texts, 865 to 868.
QStringList Status(QWidget &dialog) {
  return {Text(dialog, "id865"), Text(dialog, "id866"), Text(dialog, "id867"), Text(dialog, "id868")};
}

// The enabled state of Record, Stop, Play and Delete.
QList<bool> Buttons(QWidget &dialog) {
  return {Enabled(dialog, "id870"), Enabled(dialog, "id872"), Enabled(dialog, "id871"), Enabled(dialog, "id869")};
}

// Copies the sound's bytes while its memory is locked and parses the copy after unlocking. An
// object without data, or with bytes that do not parse, gives an empty Wave, so callers see no
// samples instead of an error.
mci::Wave WaveOf(const TWavObj &w) {
  std::vector<uint8_t> bytes;
  if (w.RiffHandle != 0 && w.RiffSize > 0) {
    auto *p = static_cast<uint8_t *>(zev_mem_lock(w.RiffHandle));
    bytes.assign(p, p + w.RiffSize);
    zev_mem_unlock(w.RiffHandle);
  }
  return mci::ParseWave(bytes).value_or(mci::Wave{});
}

// Sleeps without running the Qt event loop, so no timer or queued event is handled meanwhile.
// Seconds pass for the dialog only where a test calls Tick.
void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Checks the Sound Manager against a TBitmapObj that the test owns, whose sound, IsChanged and
// HasSound the dialog changes directly. Every test gets a new scripted UI, which records the
// message boxes and supplies the answers. The long test plays a tone in the background, records it
// through the dialog and compares the length and pitch of the result. Its steps build on each
// other: the first take is extended by the second, then played, then deleted, and a last take is
// ended with OK.
class TestSoundManagerDialog : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls this before each test function, so boxes and answers from one test do not reach
  // the next.
  void init() {
    ui_ = std::make_unique<zev::ScriptedUi>();
    zev::InstallUi(ui_.get());
  }
  void cleanup() {
    // Uninstalled before it is destroyed, as the installed pointer would otherwise refer to a
    // deleted object.
    zev::InstallUi(nullptr);
    ui_.reset();
  }
  void setUpWithoutAndWithSound();
  void recordingWithoutServer();
  void recordPlayDelete();

private:
  std::unique_ptr<zev::ScriptedUi> ui_;
};

void TestSoundManagerDialog::setUpWithoutAndWithSound() {
  // Declared before the dialogs, so that it outlives each one that works on it.
  TBitmapObj entry;
  {
    // This dialog lives in its own block, so it is gone before the entry is given a sound and a
    // second dialog is set up.
    SoundManagerDialog dialog(entry);
    QCOMPARE(dialog.objectName(), QStringLiteral("dlg906"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Sound Manager"));
    QCOMPARE(Status(dialog), (QStringList{"idle...", "No sound present", "", "(ready to record)"}));
    QCOMPARE(Buttons(dialog), (QList<bool>{true, false, false, false}));
    QVERIFY(kit::control(dialog, "id1010"));
    auto *pie = kit::control<zev::ui::PieCtrl>(dialog, "id864");
    QCOMPARE(pie->maximum(), 60);
    QCOMPARE(zev::ui::GaugeBrushFor(pie, zev::ui::kPieDoneBrush).color(), QColor(16, 0, 16));
    QCOMPARE(zev::ui::GaugeBrushFor(pie, zev::ui::kPieRemainingBrush).color(), QColor(255, 0, 0));
  }
  entry.WavObj = std::make_unique<TWavObj>();
  // Half a second of a 440 Hz tone, attached directly, so this test needs no sound server.
  const auto wave = mci::testing::ToneWave(440, 0.5);
  QVERIFY(entry.WavObj->SetWaveBytes(wave));
  SoundManagerDialog dialog(entry);
  QCOMPARE(Status(dialog), (QStringList{"idle...", "Sound present", QString("WAV size = %1").arg(wave.size()),
                                        "(ready to record/play)"}));
  QCOMPARE(Buttons(dialog), (QList<bool>{true, false, true, true}));
}

void TestSoundManagerDialog::recordingWithoutServer() {
  // Names a socket that does not exist, so connecting fails at once and no server on the machine
  // is used.
  qputenv("PULSE_SERVER", "unix:/nonexistent/zevpix-no-server");
  TBitmapObj entry;
  SoundManagerDialog dialog(entry);
  dialog.show();
  QElapsedTimer timer;
  timer.start();
  kit::click(dialog, "id870");
  QVERIFY2(timer.elapsed() < 2000, "Record waited for a missing sound server");
  std::vector<std::string> boxes;
  for (const auto &b : ui_->Boxes())
    boxes.push_back(b.caption + " | " + b.text);
  // Two boxes, in this order: first the device error, then the failed start. Caption and text are
  // joined so that one comparison covers both.
  QCOMPARE(boxes, (std::vector<std::string>{"MCI error | Current Sound Device not Capable of playback",
                                            "Error | WavObj^.StartRecording"}));
  QVERIFY(!dialog.IsRecording());
  // A failed start must not leave an empty sound object on the entry.
  QVERIFY(!entry.WavObj);
  QVERIFY(!entry.HasSound);
  QCOMPARE(Status(dialog), (QStringList{"idle...", "No Sound present", "", "(ready to record)"}));
  // The setting holds for the whole process, so it is taken back for the tests that follow.
  qunsetenv("PULSE_SERVER");
}

void TestSoundManagerDialog::recordPlayDelete() {
  mci::testing::PrivatePulseServer server;
  if (!server.Running()) {
    // On a build server a missing sound server is a failure, so the test cannot go unrun there
    // unnoticed. Elsewhere it is skipped.
    if (mci::testing::InCi())
      QFAIL(qPrintable("no PulseAudio server could be started for the sound tests: " +
                       QString::fromStdString(server.Error())));
    QSKIP(qPrintable("no PulseAudio server could be started: " + QString::fromStdString(server.Error())));
  }
  TBitmapObj entry;
  // Cleared so that the check after pressing Record shows the dialog setting it.
  entry.IsChanged = false;
  // The tone is started without waiting for its end. Its 4 seconds have to cover both takes, which
  // pause for 0.8 and 0.4 seconds.
  QVERIFY(mci::PlaySound(mci::testing::ToneWave(440, 4.0), false));
  // Gives playback time to begin, so the take does not open with silence.
  Wait(200);
  {
    SoundManagerDialog dialog(entry);
    dialog.show();
    QElapsedTimer firstTake;
    firstTake.start();
    kit::click(dialog, "id870");
    QVERIFY(dialog.IsRecording());
    QVERIFY(entry.IsChanged);
    QCOMPARE(Status(dialog), (QStringList{"Recording...", "", "", ""}));
    QCOMPARE(Buttons(dialog), (QList<bool>{false, true, false, false}));
    Wait(800);
    // The only tick of the first take. It still counts when the second take is measured against
    // the limit.
    dialog.Tick();
    kit::click(dialog, "id872");
    const double took = firstTake.elapsed() / 1000.0;
    QVERIFY(!dialog.IsRecording());
    QVERIFY(entry.HasSound && entry.WavObj);
    const mci::Wave first = WaveOf(*entry.WavObj);
    // Allows a tenth of the measured time: a take of 0.9 seconds may be off by 0.09.
    QVERIFY2(qAbs(mci::testing::Seconds(first) - took) <= took * 0.1,
             qPrintable(QString("%1 s recorded in %2 s").arg(mci::testing::Seconds(first)).arg(took)));
    // A length alone could come from silence. The pitch shows that the tone itself was recorded.
    QVERIFY(qAbs(mci::testing::DominantFrequency(first) - 440.0) <= 5.0);
    QCOMPARE(Status(dialog), (QStringList{"idle...", "Sound present",
                                          QString("WAV size = %1").arg(entry.WavObj->RawSize()),
                                          "(ready to record/play)"}));
    QCOMPARE(Buttons(dialog), (QList<bool>{true, false, true, true}));

    // A second take is appended; the limit ends it after 60 ticks in all.
    kit::click(dialog, "id870");
    QVERIFY(dialog.IsRecording());
    Wait(400);
    // 59 ticks, which with the one from the first take make 60. The recording still runs at that
    // count, and the next tick takes Seconds() to 61 and stops it.
    for (int i = 1; i < 60; ++i)
      dialog.Tick();
    QVERIFY(dialog.IsRecording());
    QCOMPARE(kit::control<zev::ui::PieCtrl>(dialog, "id864")->value(), 60);
    dialog.Tick();
    QVERIFY(!dialog.IsRecording());
    QCOMPARE(dialog.Seconds(), 61);
    const mci::Wave both = WaveOf(*entry.WavObj);
    // Besides showing growth, this keeps std::equal below from reading past the end of the longer
    // recording.
    QVERIFY(both.samples.size() > first.samples.size());
    QVERIFY(std::equal(first.samples.begin(), first.samples.end(), both.samples.begin()));
    // Ends what is left of the background tone before the recording itself is played.
    mci::StopSound();

    // Play waits for the end of the sound.
    QElapsedTimer played;
    played.start();
    kit::click(dialog, "id871");
    // The click returns only when the sound is over. For 1.2 seconds of sound it must take at
    // least 1.08.
    QVERIFY(played.elapsed() >= static_cast<qint64>(mci::testing::Seconds(both) * 1000 * 0.9));
    QCOMPARE(Status(dialog)[0], QStringLiteral("idle..."));
    QCOMPARE(Status(dialog)[3], QStringLiteral("(ready to record/play)"));

    // Delete, answered No and then Yes.
    ui_->QueueAnswers({ZEV_IDNO, ZEV_IDYES});
    kit::click(dialog, "id869");
    QVERIFY(entry.WavObj);
    // Reset between the two presses, so the flag found afterwards comes from the confirmed delete.
    entry.IsChanged = false;
    kit::click(dialog, "id869");
    QCOMPARE(ui_->Boxes().back().text, std::string("Are you sure?"));
    QCOMPARE(ui_->Boxes().back().caption, std::string("Delete current WAV file"));
    QVERIFY(!entry.WavObj && !entry.HasSound && entry.IsChanged);
    QCOMPARE(dialog.Seconds(), 0);
    QCOMPARE(Status(dialog), (QStringList{"idle...", "No sound present", "", "(ready to record)"}));
    QCOMPARE(Buttons(dialog), (QList<bool>{true, false, false, false}));
  }

  // OK while recording keeps the recording.
  QVERIFY(mci::PlaySound(mci::testing::ToneWave(440, 2.0), false));
  Wait(200);
  SoundManagerDialog dialog(entry);
  double took = 0;
  const int result = kit::runModal(dialog, [&] {
    QElapsedTimer take;
    take.start();
    kit::click(dialog, "id870");
    Wait(500);
    kit::click(dialog, "id1010");
    // Measured right after the click on OK, which ends the take, so the time the dialog needs to
    // close is not counted.
    took = take.elapsed() / 1000.0;
  });
  QCOMPARE(result, 1);
  mci::StopSound();
  QVERIFY(entry.HasSound && entry.WavObj);
  QVERIFY(qAbs(mci::testing::Seconds(WaveOf(*entry.WavObj)) - took) <= took * 0.1);
  // The UI was new at the start of this test, so the count also shows that no recording or
  // playback raised an error box.
  QVERIFY(ui_->Boxes().size() == 2);  // only the two delete questions
}

QTEST_MAIN(TestSoundManagerDialog)
#include "tst_sound_manager_dialog.moc"
