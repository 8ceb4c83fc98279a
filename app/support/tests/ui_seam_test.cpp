// UI seam: pause around boxes and pages, one page at a time, scripted answers,
// job progress abort question.
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Installs a scripted seam for each test and logs the compression pauser's calls in order: true
// for a pause, false for a release.
struct SeamFixture : ::testing::Test {
  zev::ScriptedUi ui;
  std::vector<bool> pauses;
  void SetUp() override {
    zev::InstallUi(&ui);
    zev::SetCompressionPauser([this](bool pause) { pauses.push_back(pause); });
  }
  // The pauser holds a pointer to this fixture and the seam is one of its members, so both are
  // taken out before the fixture is destroyed.
  void TearDown() override {
    zev::SetCompressionPauser(nullptr);
    zev::InstallUi(nullptr);
  }
};

// Answers come from the queue first, in order. With the queue empty the policy decides if one is
// set, else the default button.
TEST_F(SeamFixture, BoxPausesAndReleasesAndAnswersFromQueueThenPolicy) {
  ui.QueueAnswers({ZEV_IDNO, ZEV_IDRETRY});
  EXPECT_EQ(zev::AppMessageBox("Save Image?", "New or changed image:", ZEV_MB_YESNO), ZEV_IDNO);
  // Calling the seam object directly pauses and records just like the free function, so this box
  // counts in the totals below.
  EXPECT_EQ(zev::Ui().AppMessageBox("x", "y", ZEV_MB_ABORTRETRYIGNORE), ZEV_IDRETRY);
  // Queue empty: the style's default button.
  EXPECT_EQ(zev::AppMessageBox("x", "y", ZEV_MB_YESNO | ZEV_MB_DEFBUTTON2), ZEV_IDNO);
  // The policy gets text, caption and style, and here it chooses by caption alone.
  ui.SetPolicy([](std::string_view, std::string_view caption, unsigned) {
    return caption == "Ask" ? ZEV_IDYES : ZEV_IDCANCEL;
  });
  EXPECT_EQ(zev::AppMessageBox("q", "Ask", ZEV_MB_YESNO), ZEV_IDYES);
  ASSERT_EQ(ui.Boxes().size(), 4u);
  EXPECT_EQ(ui.Boxes()[0].text, "Save Image?");
  EXPECT_EQ(ui.Boxes()[0].caption, "New or changed image:");
  // Four boxes one after another give four separate pause and release pairs.
  EXPECT_EQ(pauses, (std::vector<bool>{true, false, true, false, true, false, true, false}));
}

TEST_F(SeamFixture, NestedBoxReleasesOnlyWhenOutermostCloses) {
  bool nested = false;
  ui.SetWhileOpen([&] {
    // The hook runs for the inner box as well, so without this flag the boxes would open each
    // other without end.
    if (!nested) {
      nested = true;
      zev::AppMessageBox("inner", "c", ZEV_MB_OK);
    }
  });
  zev::AppMessageBox("outer", "c", ZEV_MB_OK);
  EXPECT_EQ(ui.Boxes().size(), 2u);
  // Two boxes but one pair: the inner box neither pauses again nor releases while the outer one is
  // still open.
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

// The plain function that libraries call must end in the installed seam, with the same queue,
// record and pausing.
TEST_F(SeamFixture, HostBoxesOfLibrariesGoThroughTheSeam) {
  ui.QueueAnswer(ZEV_IDOK);
  EXPECT_EQ(zev_message_box("CRC error", "AR Error", ZEV_MB_OK), ZEV_IDOK);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "AR Error");
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
}

TEST_F(SeamFixture, SystemPagesCarryLinesAndResourceLineAndDropSecondRequest) {
  zev::ResetResourceMonitor();
  zev::ResourceProbe probe;
  probe.gdiPercent = [] { return 62u; };
  probe.userPercent = [] { return 70u; };
  probe.freeMemory = [] { return int64_t{1234567}; };
  probe.freeDisk = [] { return int64_t{5000000}; };
  probe.handlesLeft = [] { return 200; };
  zev::SetResourceProbe(probe);
  zev::CheckResourceState();
  // The probe is removed before the page opens, so the figures on the page must come from the
  // reading that CheckResourceState took.
  zev::SetResourceProbe({});

  ui.SetWhileOpen([&] {
    EXPECT_TRUE(ui.SystemPageOpen());
    zev::Ui().ShowSystemNote(5);  // dropped while a page is open
  });
  zev::Ui().ShowSystemError(2);
  EXPECT_FALSE(ui.SystemPageOpen());
  // The note requested from inside the open page left no record.
  ASSERT_EQ(ui.Pages().size(), 1u);
  const auto &page = ui.Pages()[0];
  EXPECT_EQ(page.page, 2);
  EXPECT_FALSE(page.isNote);
  EXPECT_EQ(page.lines[0], "Format not allowed!");
  EXPECT_EQ(page.lines[8], "was not recognized");
  EXPECT_EQ(page.resourceLine, "Resource State -> GDI: 62%, USER: 70%, Heap: 1234567 bytes free");
  // Each request pauses and releases, the dropped one too.
  EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
  // With the hook gone and no page open, the same note request that was dropped before is now
  // shown.
  ui.SetWhileOpen(nullptr);
  zev::Ui().ShowSystemNote(5);
  ASSERT_EQ(ui.Pages().size(), 2u);
  EXPECT_TRUE(ui.Pages()[1].isNote);
}

// One scripted run: the positions at which the user cancels, and the answers given to the
// resulting questions in order.
struct ProgressCase {
  const char *name;
  std::vector<int> cancelAt;
  std::vector<int> answers;
  int expectedStopAt;  // position at which ProgressStep first reports abort, 0 for none
  size_t expectedQuestions;
};

// SeamFixture is already a gtest Test, so just the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ProgressAbort : public SeamFixture, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressAbort, CancelAsksAndYesStopsNoGoesOn) {
  const ProgressCase &c = GetParam();
  // Cancels and answers are scripted before the job begins, since the questions come up inside
  // ProgressStep.
  for (int at : c.cancelAt)
    ui.CancelProgressAt(at);
  for (int a : c.answers)
    ui.QueueAnswer(a);
  ASSERT_TRUE(zev::Ui().ProgressBegin("Batch Importing...", 5));
  int stoppedAt = 0;
  // The loop runs on after an abort, so the question count also proves that a confirmed abort is
  // not asked about again. With cancels at 2 and 4 answered No then Yes, step 2 goes on, step 4
  // stops, and two questions are recorded.
  for (int i = 1; i <= 5; ++i) {
    zev::Ui().ProgressLines("Importing...", "KEY" + std::to_string(i));
    // Just the first abort is kept; later steps must not overwrite it.
    if (zev::Ui().ProgressStep(i) && stoppedAt == 0)
      stoppedAt = i;
  }
  zev::Ui().ProgressEnd();
  EXPECT_EQ(stoppedAt, c.expectedStopAt);
  EXPECT_EQ(ui.Boxes().size(), c.expectedQuestions);
  for (const auto &box : ui.Boxes()) {
    EXPECT_EQ(box.text, "Are you sure?");
    EXPECT_EQ(box.caption, "Abort Batch Import!");
    EXPECT_EQ(box.style, unsigned(ZEV_MB_YESNO | ZEV_MB_ICONQUESTION));
  }
  ASSERT_EQ(ui.ProgressHistory().size(), 1u);
  const auto &last = ui.ProgressHistory()[0];
  EXPECT_EQ(last.title, "Batch Importing...");
  EXPECT_EQ(last.total, 5);
  if (c.expectedStopAt) {
    // The answer can still be read after ProgressEnd.
    EXPECT_EQ(zev::Ui().AbortAnswer(), ZEV_IDYES);
  }
}

// The last argument names each instance after its case, so the names must be unique and fit for a
// gtest name, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressAbort,
    ::testing::Values(ProgressCase{"NoCancel", {}, {}, 0, 0},
                      ProgressCase{"CancelThenYes", {2}, {ZEV_IDYES}, 2, 1},
                      ProgressCase{"CancelThenNoGoesOn", {2}, {ZEV_IDNO}, 0, 1},
                      ProgressCase{"NoThenCancelAgainYes", {2, 4}, {ZEV_IDNO, ZEV_IDYES}, 4, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SeamFixture, ProgressYesShowsAbortedAndCannotBeMadeIsReported) {
  ui.CancelProgressAt(1);
  ui.QueueAnswer(ZEV_IDYES);
  ASSERT_TRUE(zev::Ui().ProgressBegin("Opening database...", 3));
  zev::Ui().ProgressLines("Loading...", "K1");
  EXPECT_TRUE(zev::Ui().ProgressStep(1));
  // Yes replaces both progress lines: the first with the abort notice, the second, which held
  // "K1", with nothing.
  EXPECT_EQ(ui.ProgressState().first, "aborted...");
  EXPECT_EQ(ui.ProgressState().second, "");
  zev::Ui().ProgressEnd();
  EXPECT_FALSE(zev::Ui().ProgressActive());

  ui.SetProgressAvailable(false);
  // When the display cannot be made, ProgressBegin says so, and a step taken anyway reports no
  // abort, so the job is not stopped for lack of a display.
  EXPECT_FALSE(zev::Ui().ProgressBegin("Batch Importing...", 3));
  EXPECT_FALSE(zev::Ui().ProgressStep(1));
}

// Uses no fixture, because the seam installed at the start has to be the default one.
TEST(Seam, DestroyingTheInstalledSeamFallsBackToTheDefault) {
  auto *defaultSeam = &zev::Ui();
  {
    // This seam is never uninstalled by hand; leaving the block destroys it, and that alone must
    // bring the default back.
    zev::ScriptedUi scoped;
    zev::InstallUi(&scoped);
    EXPECT_EQ(&zev::Ui(), &scoped);
  }
  EXPECT_EQ(&zev::Ui(), defaultSeam);
  // The host boxes no longer reach the destroyed seam: headless default answer.
  EXPECT_EQ(zev_message_box("t", "c", ZEV_MB_YESNO | ZEV_MB_DEFBUTTON2), ZEV_IDNO);
}

TEST_F(SeamFixture, CatalogAndCompressionDisplaysAreRecorded) {
  // This is the fixture's own object seen through the general interface: calls go in here and are
  // read back from the scripted side.
  auto &seam = zev::Ui();
  seam.SetStatusText("Loading...");
  seam.SetStatusText("Ready");
  seam.SetPageScrollRange(1, 3, false);
  seam.SetPageScrollPos(2, true);
  seam.SetPageCounter("2 of 3");
  seam.SetCompressionText(zev::CompressionText::Status, "idle...");
  seam.SetCompressionBar(10, 4);
  seam.SetCompressionQueue({"A", "B"});
  // The history keeps each status text in order, while Status gives the latest.
  EXPECT_EQ(ui.StatusHistory(), (std::vector<std::string>{"Loading...", "Ready"}));
  EXPECT_EQ(ui.Status(), "Ready");
  EXPECT_EQ(seam.PageScrollPos(), 2);
  EXPECT_EQ(seam.PageScrollMax(), 3);
  EXPECT_EQ(ui.PageCounter(), "2 of 3");
  EXPECT_EQ(ui.CompressionState().texts[0], "idle...");
  // The bar's second argument is its value; the first, 10, is not checked.
  EXPECT_EQ(ui.CompressionState().barValue, 4);
  EXPECT_EQ(ui.CompressionState().queue.size(), 2u);
}

}  // namespace
