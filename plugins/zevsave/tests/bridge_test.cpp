// The real bridge: saved through libzevimg2.so inside a cooperative thread,
// read back through the program's copy, yields and progress counted, and a
// save ended at a yield leaving nothing behind.
#include "bitmap.h"
#include <zev/message_recorder.h>
#include "picture_check.h"
#include "scratch_dir.h"

#include <taskthreads/taskthreads.h>
#include <zevsave/zevsave.h>

#include <gtest/gtest.h>

namespace {

// Shared by the tests that pass recordProgress; one that checks the values clears it first, since
// earlier saves leave theirs behind.
std::vector<uint16_t> gProgress;
void recordProgress(uint16_t v) { gProgress.push_back(v); }

// Carries the arguments into the thread and the outcome back. `result` starts at a value that is
// no code of the bridge, and `returned` turns true only when the save came back to its caller.
struct Job {
  std::string path;
  int16_t format = 1;
  const TestBitmap *bitmap = nullptr;
  int16_t quality = 0;
  int16_t result = 12345;
  bool returned = false;
};

// The thread: one save, then the end. Keeps nothing on its own stack that
// needs releasing, like the program's compression job.
void saveJob(ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
  auto *job = reinterpret_cast<Job *>(param);
  job->result = XIMGLOW_SAVE_BITMAP(job->path.c_str(), job->format, job->bitmap->header.data(),
                                    job->bitmap->bits.data(), recordProgress, job->quality);
  job->returned = true;
  EXITTHREAD();
}

// Runs the job in a cooperative thread step by step; returns the number of
// steps that ended in a yield. With `endAfter` the thread is ended after that
// many yields.
int runInThread(Job &job, int endAfter = -1) {
  // The job travels as the integer parameter, so it must outlive the thread; it does, because this
  // function disposes of the thread before it returns.
  ThreadRecord *thread = CREATETHREAD(saveJob, 16384, 0, 0, reinterpret_cast<uintptr_t>(&job));
  EXPECT_NE(thread, nullptr);
  int yields = 0;
  while (EXECTHREAD(thread) == TASKTHREADS_EXEC_YIELDED) {
    ++yields;
    // The count is at least 1 here, so the default of -1 never matches and the save runs to its
    // end.
    if (yields == endAfter) {
      // The thread is suspended in the yield made by the row feed at this point, so ending it
      // makes the bridge wind up a half-written file.
      TERMINATETHREAD(thread);
      break;
    }
  }
  EXPECT_EQ(ISTHREADFINISHED(thread), 1);
  DISPOSETHREAD(&thread);
  return yields;
}

TEST(SaveBridgeInThread, EveryPipelineFormatReadsBackToTheSamePixels) {
  struct Case {
    int16_t format;
    uint16_t depth;
    bool lossy;
  };
  // Each depth the bridge accepts (1, 4, 8 and 24 bits) occurs at least once; only the JPEG cases
  // may differ from the source pixels.
  const Case cases[] = {
      {1, 24, false}, {1, 8, false}, {4, 8, false}, {9, 4, false},
      {10, 1, false}, {13, 24, true}, {13, 8, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.depth << " bits");
    ScratchDir dir;
    // An odd size exercises the row padding: 45 pixels at 24 bits take 135 bytes in a stride of
    // 136, and at 1 bit 6 bytes in a stride of 8. The 37 rows also end on a row that yields (36)
    // but does not report.
    const TestBitmap b = makeBitmap(45, 37, c.depth);
    Job job{dir.file("out"), c.format, &b, 3};
    MessageRecorder boxes;
    runInThread(job);
    EXPECT_TRUE(job.returned);
    EXPECT_GE(job.result, 0);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(zevimg_identify(job.path.c_str()), c.format);
    const Comparison cmp = compareWithFile(b, job.path);
    if (!cmp.loaded) {
      ADD_FAILURE() << "the saved file cannot be loaded";
      // Goes on to the next case, since the sizes and differences mean nothing without a loaded
      // picture.
      continue;
    }
    EXPECT_EQ(cmp.width, b.width);
    EXPECT_EQ(cmp.height, b.height);
    if (!c.lossy) {
      EXPECT_EQ(cmp.maxDifference, 0);
    } else {
      // Close to the source, and exactly what the library's own JPEG save of
      // the same picture at the same factor decodes to.
      EXPECT_LE(cmp.meanDifference, 12);
      const Comparison same = compareWithDirectSave(b, job.path, c.format, job.quality);
      EXPECT_TRUE(same.loaded);
      EXPECT_EQ(same.maxDifference, 0);
    }
    // The finished file must be alone: a leftover temporary file would show up as a second entry.
    EXPECT_EQ(dir.entries(), std::set<std::string>{"out"});
  }
}

TEST(SaveBridgeInThread, HundredRowsYieldTwentyFiveTimesAndReportThirteen) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(30, 100, 8);
  Job job{dir.file("rows.gif"), 4, &b, 0};
  gProgress.clear();
  // Yields fall on rows 0, 4, ... 96, which makes 25.
  EXPECT_EQ(runInThread(job), 25);
  EXPECT_TRUE(job.returned);
  EXPECT_EQ(job.result, 0);
  std::vector<uint16_t> expected;
  // Reports fall on rows 0, 8, ... 96 and carry 100 minus the row, so they run from 100 down to 4
  // in 13 values.
  for (int v = 100; v >= 4; v -= 8)
    expected.push_back(uint16_t(v));
  EXPECT_EQ(gProgress, expected);
}

TEST(SaveBridgeInThread, EndedAtAYieldLeavesNoFileNoLeakAndDoesNotReturn) {
  // The picture has 96 rows and so 24 yields; all three values end the save before its last row.
  // They cover an end before any report, an early one and a late one.
  for (int endAfter : {1, 3, 20}) {
    SCOPED_TRACE(endAfter);
    ScratchDir dir;
    const TestBitmap b = makeBitmap(64, 96, 24);
    Job job{dir.file("ended.jpg"), 13, &b, 5};
    // Both baselines are taken before the thread exists and compared after it is disposed of, so
    // its own stack and record do not count as leaks.
    const int fds = openDescriptors();
    const size_t blocks = zev_mem_live_blocks();
    gProgress.clear();
    MessageRecorder boxes;
    EXPECT_EQ(runInThread(job, endAfter), endAfter);
    EXPECT_FALSE(job.returned) << "EXITTHREAD does not come back to the caller";
    EXPECT_TRUE(dir.entries().empty()) << "no partial file, no temporary file";
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(zev_mem_live_blocks(), blocks);
    EXPECT_TRUE(boxes.boxes.empty());
    // A report follows every other yield, and the yield at which the thread ends brings none.
    // Ended at yield 1 (row 0) there are 0 reports; at yield 3 (row 8) only row 0 has reported; at
    // yield 20 (row 76) rows 0 to 72 have given 10.
    EXPECT_EQ(gProgress.size(), size_t(endAfter / 2));
  }
  // A new save works after an ended one.
  ScratchDir dir;
  // The busy flag must have been released on the way out, otherwise this save would be refused
  // with -9.
  const TestBitmap b = makeBitmap(8, 8, 24);
  Job job{dir.file("again.bmp"), 1, &b, 0};
  runInThread(job);
  EXPECT_EQ(job.result, 0);
}

int gProgressCalls = 0;
// Ends the thread from inside the save at the second report, which is row 8. The row feed catches
// the unwind, and the bridge lets it continue once the temporary file is gone.
void endFromProgress(uint16_t) {
  if (++gProgressCalls == 2)
    EXITTHREAD(); // the program's abort of the current picture
}

// Same as saveJob except for the progress procedure, so the exit starts in the callback and not in
// the yield.
void saveJobEndedByProgress(ThreadRecord *, uint16_t, uint16_t, uintptr_t param) {
  auto *job = reinterpret_cast<Job *>(param);
  job->result = XIMGLOW_SAVE_BITMAP(job->path.c_str(), job->format, job->bitmap->header.data(),
                                    job->bitmap->bits.data(), endFromProgress, job->quality);
  job->returned = true;
  EXITTHREAD();
}

TEST(SaveBridgeInThread, EndedFromTheProgressProcedureLeavesNothingBehind) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(40, 60, 8);
  Job job{dir.file("aborted.gif"), 4, &b, 0};
  const int fds = openDescriptors();
  const size_t blocks = zev_mem_live_blocks();
  gProgressCalls = 0;
  MessageRecorder boxes;
  ThreadRecord *thread =
      CREATETHREAD(saveJobEndedByProgress, 16384, 0, 0, reinterpret_cast<uintptr_t>(&job));
  ASSERT_NE(thread, nullptr);
  int steps = 0;
  // No TERMINATETHREAD here: the loop stops because the thread ends itself.
  while (EXECTHREAD(thread) == TASKTHREADS_EXEC_YIELDED)
    ++steps;
  EXPECT_EQ(steps, 3) << "rows 0, 4 and 8 yield; the report at row 8 ends the thread";
  EXPECT_EQ(ISTHREADFINISHED(thread), 1);
  DISPOSETHREAD(&thread);
  EXPECT_FALSE(job.returned);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(zev_mem_live_blocks(), blocks);
  EXPECT_TRUE(boxes.boxes.empty());

  // The bridge is free for the next save.
  Job next{dir.file("next.gif"), 4, &b, 0};
  runInThread(next);
  EXPECT_EQ(next.result, 0);
}

TEST(SaveBridgeOutsideThreads, RunsThroughWithoutYielding) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(12, 20, 24);
  gProgress.clear();
  EXPECT_EQ(XIMGLOW_SAVE_BITMAP(dir.file("plain.bmp").c_str(), 1, b.header.data(), b.bits.data(),
                                recordProgress, 0),
            0);
  // Progress does not depend on a thread: with 20 rows the reports come at rows 0, 8 and 16,
  // giving 20, 12 and 4.
  EXPECT_EQ(gProgress, (std::vector<uint16_t>{20, 12, 4}));
  EXPECT_EQ(compareWithFile(b, dir.file("plain.bmp")).maxDifference, 0);
}

TEST(SaveBridgeOutsideThreads, UsesItsOwnLibraryCopyAndLeavesTheProgramsFactorAlone) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(16, 16, 24);
  zevimg_set_jpeg_factor(77); // the program's copy
  EXPECT_EQ(XIMGLOW_SAVE_BITMAP(dir.file("a.jpg").c_str(), 13, b.header.data(), b.bits.data(),
                                nullptr, 60),
            0);
  // The setter hands back the factor it replaces, so 77 shows that the save with factor 60 did not
  // touch the program's copy.
  EXPECT_EQ(zevimg_set_jpeg_factor(3), 77);
  // The factor reaches the bridge's copy: more compression, a smaller file.
  EXPECT_EQ(XIMGLOW_SAVE_BITMAP(dir.file("b.jpg").c_str(), 13, b.header.data(), b.bits.data(),
                                nullptr, 0),
            0);
  EXPECT_LT(readFile(dir.file("a.jpg")).size(), readFile(dir.file("b.jpg")).size());
}

TEST(SaveBridgeOutsideThreads, FailureOfTheLibraryIsReportedWithNoFile) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(16, 16, 24);
  MessageRecorder boxes;
  // Group IV FAX holds only black and white pictures.
  const int16_t r = XIMGLOW_SAVE_BITMAP(dir.file("fax.tif").c_str(), 10, b.header.data(),
                                        b.bits.data(), nullptr, 0);
  EXPECT_LT(r, 0);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The box must show the same number the caller gets, whichever negative code the library chose.
  EXPECT_EQ(boxes.boxes[0].text, "IMGLOW_save_bitmap = " + std::to_string(r) + " ");
  EXPECT_EQ(boxes.boxes[0].caption, "IMGLOW_save_bitmap");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(SaveBridgeLoading, LoadsFromTheLibraryDirectory) {
  ZevLibrary *lib = zev_library_open("zevsave");
  ASSERT_NE(lib, nullptr) << zev_library_error();
  // Looked up by its unmangled name, which the extern "C" export provides, and called through the
  // pointer type that the public header declares.
  auto save = reinterpret_cast<ZevSaveBitmapProc>(zev_library_symbol(lib, "XIMGLOW_SAVE_BITMAP"));
  ASSERT_NE(save, nullptr);
  ScratchDir dir;
  // Ten pixels at 4 bits fill 5 bytes of an 8-byte stride, so the padding must be skipped for the
  // pixels to match.
  const TestBitmap b = makeBitmap(10, 10, 4);
  EXPECT_EQ(save(dir.file("l.tif").c_str(), 9, b.header.data(), b.bits.data(), nullptr, 0), 0);
  EXPECT_EQ(compareWithFile(b, dir.file("l.tif")).maxDifference, 0);
  zev_library_close(lib);
}

} // namespace
