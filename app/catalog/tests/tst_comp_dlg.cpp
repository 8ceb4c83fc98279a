// The compression status window: what it draws while the queue runs, the
// abort/resume button, Delete and Delete ALL, hiding, help, the pause hooks
// and the stored-entry notice that reaches the catalog after the tick.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <taskthreads/taskthreads.h>

#include "tst_queue_fixture.h"
#include "zev/catalog/qt_tick_host.h"
#include "zev/help/help.h"
#include "zev/ui/controls/gauges.h"

using namespace zev;
using namespace zev::testing;

namespace {

// A packer that reports progress and yields `steps` times, then packs.
struct SteppedPacker {
  int steps = 4;
  std::vector<std::string> calls;
  TCompQueue::Packer Make() {
    return [this](TBitmapObj &o) {
      calls.push_back(o.ImageName);
      for (int i = 1; i <= steps; ++i) {
        UpdateProc(static_cast<uint16_t>(i));
        if (YIELDTHREAD() == TASKTHREADS_YIELD_END)
          EXITTHREAD();
      }
      return AccuComp(o, true);
    };
  }
};

// One scheduling pass: the job runs to its next yield.
void Pass(int passes = 1) {
  for (int i = 0; i < passes; ++i)
    taskthreads_on_tick(0);
}

// Passes until the queue has nothing left (bounded).
bool RunUntilIdle(const TCompQueue &queue) {
  for (int i = 0; i < 100000 && !queue.Idle(); ++i)
    taskthreads_on_tick(0);
  return queue.Idle();
}

QPushButton *Button(QWidget *window, int id) {
  return window->findChild<QPushButton *>(QStringLiteral("id%1").arg(id));
}

}  // namespace

class CompDlgTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
  void drawsTheQueueWhileItRuns();
  void gaugeBrushes();
  void abortAndPushToResume();
  void deleteAndDeleteAll();
  void hideHelpAndCanClose();
  void pauseHooksForDialogs();
  void storedNoticeArrivesAfterTheTick();
  void runsFromTheEventLoopWithItsOwnTickHost();

private:
  std::shared_ptr<TBitmapObj> Picture(const std::string &key, int height = 20);
  void Queue(const std::shared_ptr<TBitmapObj> &object);

  std::unique_ptr<Environment> env_;
  ForwardingUi ui_;
  SteppedPacker packer_;
  std::unique_ptr<FakeCatalog> catalog_;
  std::string db_;
  int dbNumber_ = 0;
};

void CompDlgTest::initTestCase() { env_ = std::make_unique<Environment>(); }

void CompDlgTest::init() {
  ui_.ClearRecords();
  ui_.SetPolicy(nullptr);
  InstallUi(&ui_);
  db_ = env_->Path("queue" + std::to_string(++dbNumber_) + ".bif");
  std::ofstream(db_, std::ios::binary).flush();
  SetDatabasePath(db_);
  packer_ = SteppedPacker{};
  catalog_ = std::make_unique<FakeCatalog>(packer_.Make());
  ui_.target = catalog_->comp;
}

void CompDlgTest::cleanup() {
  catalog_.reset();
  ui_.target = nullptr;
  InstallUi(nullptr);
  SetDatabasePath("");
}

std::shared_ptr<TBitmapObj> CompDlgTest::Picture(const std::string &key, int height) {
  const std::string path = WritePicture(env_->Path(key + ".bmp"), 24, height);
  auto o = std::make_shared<TBitmapObj>(path);
  if (o->LoadPage(path, 0, false) != 1)
    return nullptr;
  o->ImageName = key;
  o->Method = kMethodLzw;
  return o;
}

void CompDlgTest::Queue(const std::shared_ptr<TBitmapObj> &object) {
  QVERIFY(object != nullptr);
  QVERIFY(catalog_->entry->EnqueueNew(object));
}

void CompDlgTest::drawsTheQueueWhileItRuns() {
  TCompDlg &dlg = *catalog_->comp;
  QCOMPARE(dlg.objectName(), QStringLiteral("dlg700"));
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Compression Status"));
  QVERIFY(dlg.Setup());
  QVERIFY(!dlg.isVisible());
  QCOMPARE(dlg.Text(CompressionText::Status), QStringLiteral("idle..."));
  QCOMPARE(dlg.Text(CompressionText::AbortButton), QStringLiteral("Abort Current Image"));

  Queue(Picture("ONE", 20));
  Queue(Picture("TWO", 30));
  Queue(Picture("THREE", 40));
  QCOMPARE(dlg.Text(CompressionText::Pending), QStringLiteral("2 pending"));
  QCOMPARE(dlg.QueueKeys(), (QStringList{"TWO", "THREE"}));
  QCOMPARE(dlg.Text(CompressionText::Name), QStringLiteral("ONE"));

  // The job takes ONE, then packs it step by step: the pie follows.
  Pass(3);
  QCOMPARE(packer_.calls, std::vector<std::string>{"ONE"});
  QCOMPARE(dlg.Text(CompressionText::Name), QStringLiteral("ONE"));
  QCOMPARE(dlg.Text(CompressionText::Method), QStringLiteral("LZW"));
  QCOMPARE(dlg.PieMaximum(), 20);  // one step per picture row
  QVERIFY(dlg.PieValue() >= 1 && dlg.PieValue() <= 4);
  const int pieBefore = dlg.PieValue();
  Pass();
  QVERIFY(dlg.PieValue() > pieBefore);
  // The label texts are the window's own controls.
  QCOMPARE(dlg.findChild<QLabel *>("id725")->text(), dlg.Text(CompressionText::Status));
  QCOMPARE(dlg.findChild<QListWidget *>("id702")->count(), 2);

  // Everything stored: idle, totals of the database.
  QVERIFY(RunUntilIdle(catalog_->comp->Queue()));
  Pass(2);
  QCOMPARE(packer_.calls, (std::vector<std::string>{"ONE", "TWO", "THREE"}));
  QCOMPARE(dlg.Text(CompressionText::Status), QStringLiteral("idle..."));
  QCOMPARE(dlg.Text(CompressionText::Pending), QStringLiteral("0 pending"));
  QVERIFY(dlg.QueueKeys().isEmpty());
  int64_t stored = 0, raw = 0;
  for (int i = 0; i < catalog_->infos.Count(); ++i) {
    QVERIFY(!catalog_->infos.At(i)->Working());
    stored += catalog_->infos.At(i)->StoredSize();
    raw += catalog_->infos.At(i)->UncompressedSize();
  }
  QVERIFY(stored > 0);
  QCOMPARE(dlg.Text(CompressionText::Bytes), QString::number(stored) + " bytes");
  QCOMPARE(dlg.BarMaximum(), static_cast<int>(std::llround(raw / 1024.0)));
  QCOMPARE(dlg.BarValue(), static_cast<int>(std::llround(stored / 1024.0)));
}

void CompDlgTest::gaugeBrushes() {
  TCompDlg &dlg = *catalog_->comp;
  auto *pie = dlg.findChild<ui::PieCtrl *>("id701");
  auto *bar = dlg.findChild<ui::BarCtrl *>("id707");
  QVERIFY(pie && bar);
  // The gauges find this window as their brush source.
  QCOMPARE(ui::GaugeBrushFor(pie, ui::kPieDoneBrush).color(), QColor(16, 0, 16));
  QCOMPARE(ui::GaugeBrushFor(pie, ui::kPieRemainingBrush).color(), QColor(255, 0, 0));
  QCOMPARE(ui::GaugeBrushFor(bar, ui::kBarFrameBrush).color(), QColor(16, 0, 16));
  QCOMPARE(ui::GaugeBrushFor(bar, ui::kBarFillBrush).color(), QColor(0, 0, 255));
}

void CompDlgTest::abortAndPushToResume() {
  TCompDlg &dlg = *catalog_->comp;
  QVERIFY(dlg.Setup());
  dlg.show();
  Queue(Picture("FIRST"));
  Queue(Picture("SECOND"));
  Pass(3);  // packing FIRST
  QCOMPARE(packer_.calls, std::vector<std::string>{"FIRST"});

  QPushButton *abort = Button(&dlg, 1013);
  QVERIFY(abort);
  QTest::mouseClick(abort, Qt::LeftButton);
  QVERIFY(ui_.Boxes().empty());  // asked at the next progress report, not at once
  ui_.QueueAnswer(ZEV_IDYES);
  Pass();
  QCOMPARE(ui_.Boxes().size(), size_t{1});
  QCOMPARE(ui_.Boxes()[0].text, std::string("Are you sure?"));
  QCOMPARE(ui_.Boxes()[0].caption, std::string("Abort compressing current file!"));
  QCOMPARE(dlg.Text(CompressionText::Status), QStringLiteral("aborted..."));
  QCOMPARE(abort->text(), QStringLiteral("Push to Resume"));
  QVERIFY(!dlg.Queue().ThreadAlive());
  QVERIFY(catalog_->infos.FindInfo("FIRST") == nullptr);
  QCOMPARE(dlg.Queue().Count(), size_t{1});

  // The button starts a new job, which goes on with the next object.
  QTest::mouseClick(abort, Qt::LeftButton);
  QCOMPARE(abort->text(), QStringLiteral("Abort Current Image"));
  QVERIFY(dlg.Queue().ThreadAlive());
  QVERIFY(RunUntilIdle(dlg.Queue()));
  QCOMPARE(packer_.calls, (std::vector<std::string>{"FIRST", "SECOND"}));
  QVERIFY(catalog_->infos.FindInfo("SECOND") && !catalog_->infos.FindInfo("SECOND")->Working());

  // Answered No: the job packs on.
  Queue(Picture("THIRD"));
  Pass(3);
  QTest::mouseClick(abort, Qt::LeftButton);
  ui_.QueueAnswer(ZEV_IDNO);
  Pass();
  QCOMPARE(ui_.Boxes().size(), size_t{2});
  QVERIFY(dlg.Queue().ThreadAlive());
  QVERIFY(RunUntilIdle(dlg.Queue()));
  QVERIFY(catalog_->infos.FindInfo("THIRD") && !catalog_->infos.FindInfo("THIRD")->Working());
}

void CompDlgTest::deleteAndDeleteAll() {
  TCompDlg &dlg = *catalog_->comp;
  packer_.steps = 50;
  QVERIFY(dlg.Setup());
  dlg.show();
  for (const char *key : {"K1", "K2", "K3", "K4", "K5"})
    Queue(Picture(key));
  Pass(3);  // K1 is being packed
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K2", "K3", "K4", "K5"}));

  // Delete the selected K3, answering Yes; then No leaves the list alone.
  dlg.queueList()->setCurrentRow(1);
  ui_.QueueAnswer(ZEV_IDYES);
  QTest::mouseClick(Button(&dlg, 737), Qt::LeftButton);
  QCOMPARE(ui_.Boxes().back().caption, std::string("Delete."));
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K2", "K4", "K5"}));
  QVERIFY(catalog_->infos.FindInfo("K3") == nullptr);
  QVERIFY(std::find(catalog_->keys.begin(), catalog_->keys.end(), "K3") == catalog_->keys.end());
  QCOMPARE(dlg.Text(CompressionText::Pending), QStringLiteral("3 pending"));
  dlg.queueList()->setCurrentRow(0);
  ui_.QueueAnswer(ZEV_IDNO);
  QTest::mouseClick(Button(&dlg, 737), Qt::LeftButton);
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K2", "K4", "K5"}));

  // The selection stays with its key when the job moves on to K2: Delete
  // then takes K4, not the key that moved into its row.
  dlg.queueList()->setCurrentRow(1);
  for (int i = 0; i < 10000 && dlg.Queue().At(0)->ImageName == "K1"; ++i)
    Pass();
  Pass();
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K4", "K5"}));
  QVERIFY(dlg.queueList()->currentItem() != nullptr);
  QCOMPARE(dlg.queueList()->currentItem()->text(), QStringLiteral("K4"));
  ui_.QueueAnswer(ZEV_IDYES);
  QTest::mouseClick(Button(&dlg, 737), Qt::LeftButton);
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K5"}));
  Queue(Picture("K6"));
  QCOMPARE(dlg.QueueKeys(), (QStringList{"K5", "K6"}));

  // Delete ALL shows every waiting key selected while it asks, and leaves
  // exactly the object being worked on.
  int selectedWhileAsking = -1;
  ui_.SetWhileOpen([&] { selectedWhileAsking = static_cast<int>(dlg.queueList()->selectedItems().size()); });
  ui_.QueueAnswer(ZEV_IDYES);
  QTest::mouseClick(Button(&dlg, 738), Qt::LeftButton);
  ui_.SetWhileOpen(nullptr);
  QCOMPARE(selectedWhileAsking, 2);
  QCOMPARE(ui_.Boxes().back().caption, std::string("Delete ALL!"));
  QVERIFY(dlg.QueueKeys().isEmpty());
  QCOMPARE(dlg.Queue().Count(), size_t{1});
  QCOMPARE(dlg.Queue().At(0)->ImageName, std::string("K2"));
  QCOMPARE(catalog_->infos.Count(), 2);  // K1 stored, K2 being packed
  QVERIFY(dlg.queueList()->selectedItems().isEmpty());
  QVERIFY(RunUntilIdle(dlg.Queue()));
  QCOMPARE(packer_.calls, (std::vector<std::string>{"K1", "K2"}));
}

void CompDlgTest::hideHelpAndCanClose() {
  TCompDlg &dlg = *catalog_->comp;
  QVERIFY(dlg.Setup());
  QVERIFY(dlg.CanClose());
  packer_.steps = 1000;
  Queue(Picture("BUSY"));
  QVERIFY(!dlg.CanClose());  // the window comes up and refuses
  QVERIFY(dlg.isVisible());

  std::vector<int> contexts;
  help::SetRequestObserver([&contexts](help::Request request, int context) {
    if (request == help::Request::Context)
      contexts.push_back(context);
    return false;
  });
  auto *helpButton = dlg.findChild<QAbstractButton *>("id1012");
  QVERIFY(helpButton);
  QTest::mouseClick(helpButton, Qt::LeftButton);
  help::SetRequestObserver(nullptr);
  QCOMPARE(contexts, std::vector<int>{15});

  auto *ok = dlg.findChild<QAbstractButton *>("id1010");
  QVERIFY(ok);
  QTest::mouseClick(ok, Qt::LeftButton);
  QVERIFY(!dlg.isVisible());
  dlg.ShowCompressionWindow(true);
  QVERIFY(dlg.isVisible());
  QTest::keyClick(&dlg, Qt::Key_Escape);
  QVERIFY(!dlg.isVisible());
  QVERIFY(!ui_.CompressionState().visible);
}

void CompDlgTest::pauseHooksForDialogs() {
  TCompDlg &dlg = *catalog_->comp;
  QVERIFY(dlg.Setup());
  QVERIFY(!CompressionPaused());
  dlg.Queue().PauseThread(true);
  QVERIFY(CompressionPaused());
  ResumeCompressionForDialog();
  QVERIFY(!CompressionPaused());

  // A message box pauses the job and lets it go afterwards.
  bool pausedWhileOpen = false;
  ui_.SetWhileOpen([&pausedWhileOpen] { pausedWhileOpen = CompressionPaused(); });
  AppMessageBox("text", "caption", ZEV_MB_OK);
  ui_.SetWhileOpen(nullptr);
  QVERIFY(pausedWhileOpen);
  QVERIFY(!CompressionPaused());
}

void CompDlgTest::storedNoticeArrivesAfterTheTick() {
  TCompDlg &dlg = *catalog_->comp;
  packer_.steps = 1;
  QVERIFY(dlg.Setup());
  const std::string path = WritePicture(env_->Path("shown.bmp"), 16, 12);
  QVERIFY(catalog_->entry->ShowSlideObj(path, true, nullptr, 0, false));
  std::shared_ptr<TBitmapObj> shown = catalog_->entry->SlideRef();
  shown->ImageName = "SHOWN";
  QVERIFY(catalog_->entry->EnqueueNew(shown));
  QVERIFY(RunUntilIdle(dlg.Queue()));
  // Stored, but the notice waits for the event loop.
  QVERIFY(catalog_->stored.empty());
  QTRY_COMPARE(catalog_->stored, std::vector<std::string>{"SHOWN"});
  QCOMPARE(catalog_->infoShown.back(), std::string("SHOWN"));
  // The displayed object survived the queue.
  QCOMPARE(catalog_->entry->SlideObj(), shown.get());
  QVERIFY(ReadEntry("SHOWN") != nullptr);
}

void CompDlgTest::runsFromTheEventLoopWithItsOwnTickHost() {
  // No program tick host: the window brings its own for as long as it lives.
  QVERIFY(QtTickHost::Current() == nullptr);
  QVERIFY(catalog_->comp->Setup());
  QtTickHost *own = QtTickHost::Current();
  QVERIFY(own != nullptr);
  Queue(Picture("LOOP", 60));
  QTRY_VERIFY_WITH_TIMEOUT(catalog_->comp->Queue().Idle(), 20000);
  QVERIFY(own->Ticks() > 0);
  QVERIFY(catalog_->infos.FindInfo("LOOP") && !catalog_->infos.FindInfo("LOOP")->Working());
  catalog_.reset();
  QVERIFY(QtTickHost::Current() == nullptr);

  // With the program's host installed, the window uses that one.
  QtTickHost program;
  QVERIFY(program.Install());
  catalog_ = std::make_unique<FakeCatalog>(packer_.Make());
  ui_.target = catalog_->comp;
  QVERIFY(catalog_->comp->Setup());
  QCOMPARE(QtTickHost::Current(), &program);
  catalog_.reset();
  QVERIFY(program.Uninstall());
}

QTEST_MAIN(CompDlgTest)
#include "tst_comp_dlg.moc"
