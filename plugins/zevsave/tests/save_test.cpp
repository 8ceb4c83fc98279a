// The bridge over a stand-in writer and thread library: which rows it hands
// out and in which order, when it yields and reports progress, the quality
// call, the messages, and that no partial file survives any failure.
#include "bitmap.h"
#include "fakes.h"
#include <zev/message_recorder.h>
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zevsave;

namespace {

struct FakeRun {
  fakes::Writer writer;
  fakes::Threads threads;
  MessageRecorder boxes;
  FakeRun() {
    fakes::gWriter = &writer;
    fakes::gThreads = &threads;
  }
  ~FakeRun() {
    fakes::gWriter = nullptr;
    fakes::gThreads = nullptr;
  }
};

// Progress values in call order. The callback receives nothing but the value, so it needs a global
// to write to. The default callback of save() appends here in every test, so a test that checks
// the values clears it first.
std::vector<uint16_t> gProgress;
void recordProgress(uint16_t v) { gProgress.push_back(v); }

// Runs one save through the fakes. The null second argument stands where the reason for a missing
// library goes, which matters only when the writer is null.
int16_t save(const std::string &path, int16_t format, const TestBitmap &b, int16_t quality = 30,
             ZevSaveUpdateProc update = recordProgress) {
  return saveBitmap(&fakes::kWriter, nullptr, fakes::kThreads, path.c_str(), format,
                    b.header.data(), b.bits.data(), update, quality);
}

// One row is asked for per call, so the row number is also the request number: a yield falls on
// rows divisible by 4 and a report on rows divisible by 8.
TEST(SaveBridge, HundredRowsYieldEveryFourthAndReportEveryEighth) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(20, 100, 8);
  FakeRun run;
  gProgress.clear();
  ASSERT_EQ(save(dir.file("out.gif"), 4, b), 0);

  EXPECT_EQ(run.threads.yields, 25); // rows 0, 4, ..., 96
  std::vector<uint16_t> expected;
  // Each report is the number of rows still to come: row 0 gives 100, row 8 gives 92 and row 96
  // gives 4, which makes 13 values.
  for (int v = 100; v >= 4; v -= 8)
    expected.push_back(uint16_t(v));
  EXPECT_EQ(gProgress, expected);
  EXPECT_EQ(run.threads.exits, 0);
  EXPECT_TRUE(run.boxes.boxes.empty());

  // Rows come top row first: the first request gets the last row in memory,
  // the last request the first one.
  ASSERT_EQ(run.writer.rowsGot.size(), 100u);
  const auto &first = run.writer.rowsGot.front();
  const auto &last = run.writer.rowsGot.back();
  // The bitmap is stored bottom-up, so its top row is the last stride of the bits.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), b.bits.end() - b.stride));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), b.bits.begin()));

  // The file holds what the writer wrote, and nothing else is left behind.
  std::vector<uint8_t> topFirst;
  for (int32_t y = 0; y < b.height; ++y)
    topFirst.insert(topFirst.end(), b.rowTop(y), b.rowTop(y) + b.stride);
  EXPECT_EQ(readFile(dir.file("out.gif")), topFirst);
  EXPECT_EQ(dir.entries(), std::set<std::string>{"out.gif"});
}

// A row of 9 pixels at 24 bits takes 28 bytes, so a request for two rows takes 56 of the 168
// bytes. Request 0 gets bytes 112 to 167, request 1 gets 56 to 111 and request 2 gets 0 to 55.
// Within a block the rows keep their memory order.
TEST(SaveBridge, RequestsOfSeveralRowsTakeTheBlockBeforeThePrevious) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(9, 6, 24);
  FakeRun run;
  run.writer.rowsPerCall = 2;
  ASSERT_EQ(save(dir.file("x.bmp"), 1, b), 0);
  ASSERT_EQ(run.writer.rowsGot.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const auto *expected = b.bits.data() + b.bits.size() - (i + 1) * 2 * b.stride;
    EXPECT_TRUE(std::equal(run.writer.rowsGot[i].begin(), run.writer.rowsGot[i].end(), expected))
        << "request " << i;
  }
}

// The fake logs both functions into one list, so comparing the whole list checks the order as well
// as the presence of the factor call. Each case has its own FakeRun and so starts with an empty
// list.
TEST(SaveBridge, QualityIsSetOnlyForJpegRightBeforeTheSave) {
  const TestBitmap b = makeBitmap(8, 8, 24);
  struct Case {
    int16_t format;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {13, {"factor 42", "write 13"}}, {1, {"write 1"}},  {4, {"write 4"}},
      {9, {"write 9"}},                {10, {"write 10"}}, {0, {"write 0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    ScratchDir dir;
    FakeRun run;
    EXPECT_EQ(save(dir.file("q"), c.format, b, 42), 0);
    EXPECT_EQ(run.writer.calls, c.calls);
  }
}

TEST(SaveBridge, TopDownBitmapsAreHandedOutFromTheirFirstRow) {
  ScratchDir dir;
  TestBitmap b = makeBitmap(5, 7, 24);
  // The height field is at offset 8; a negative height marks rows stored from the top down. Only
  // the header changes, while b.height stays 7.
  put32(b.header, 8, uint32_t(-7));
  FakeRun run;
  gProgress.clear();
  ASSERT_EQ(save(dir.file("t"), 1, b), 0);
  ASSERT_EQ(run.writer.rowsGot.size(), 7u);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_TRUE(std::equal(run.writer.rowsGot[i].begin(), run.writer.rowsGot[i].end(),
                           b.bits.data() + i * b.stride));
  // Of seven rows only row 0 is divisible by 8, and its report is the height without its sign.
  EXPECT_EQ(gProgress, (std::vector<uint16_t>{7}));
}

TEST(SaveBridge, FileThatCannotBeCreatedIsReportedAndTheLibraryIsNotCalled) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(4, 4, 8);
  std::filesystem::create_directory(dir.file("sub"));
  struct Case {
    std::string path;
    int err;
  };
  const Case cases[] = {
      {dir.file("missing/out.gif"), ENOENT},
      {dir.file("sub"), EISDIR},
      {"", ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    FakeRun run;
    // Format 13 is the one that also sets the quality, so an empty call list shows that neither
    // library function was reached.
    EXPECT_EQ(save(c.path, 13, b), kCannotOpen);
    EXPECT_TRUE(run.writer.calls.empty());
    const ShownBox expected{"OpenFile nErrorCode = " + std::to_string(c.err) + " ", "fd", ZEV_MB_OK};
    EXPECT_EQ(run.boxes.boxes, std::vector<ShownBox>{expected});
  }
}

// The directory itself is writable and a new file could be made in it, so the refusal has to come
// from the mode of the target.
TEST(SaveBridge, UnwritableTargetKeepsItsContents) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  ScratchDir dir;
  const TestBitmap b = makeBitmap(4, 4, 8);
  const std::string target = dir.file("locked.gif");
  writeFile(target, "old");
  ::chmod(target.c_str(), 0444);
  FakeRun run;
  EXPECT_EQ(save(target, 4, b), kCannotOpen);
  EXPECT_EQ(run.boxes.boxes.at(0).text, "OpenFile nErrorCode = " + std::to_string(EACCES) + " ");
  EXPECT_TRUE(run.writer.calls.empty());
  EXPECT_EQ(readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// The fake writes all its rows before it returns -4, so the failure comes when output already
// exists. The target must not show any of it.
TEST(SaveBridge, FailedSaveIsReportedAndLeavesTheTargetAsItWas) {
  const TestBitmap b = makeBitmap(6, 10, 4);
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    ScratchDir dir;
    const std::string target = dir.file("out.tif");
    if (existed) {
      writeFile(target, "previous contents");
      ::chmod(target.c_str(), 0640);
    }
    // Empty when the target does not exist, because reading a file that did not open yields no
    // bytes. One comparison therefore serves both cases.
    const auto before = readFile(target);
    FakeRun run;
    run.writer.result = -4;
    EXPECT_EQ(save(target, 9, b), -4);
    const ShownBox expected{"IMGLOW_save_bitmap = -4 ", "IMGLOW_save_bitmap", ZEV_MB_OK};
    EXPECT_EQ(run.boxes.boxes, std::vector<ShownBox>{expected});
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(dir.entries().size(), existed ? 1u : 0u) << "no temporary file is left";

    // A later successful save replaces the file and keeps its mode.
    run.writer.result = 0;
    EXPECT_EQ(save(target, 9, b), 0);
    // Six pixels at 4 bits fill one 4-byte stride, so ten rows make 40 bytes.
    EXPECT_EQ(readFile(target).size(), size_t(b.stride) * 10);
    if (existed) {
      struct stat st {};
      ::stat(target.c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_EQ(dir.entries().size(), 1u);
  }
}

// Yield n happens at row 4 * (n - 1), so the three cases end the thread at rows 0, 4 and 24 of 64.
TEST(SaveBridge, ThreadEndedAtAYieldTidiesUpThenExits) {
  for (int endAt : {1, 2, 7}) {
    SCOPED_TRACE(endAt);
    ScratchDir dir;
    const std::string target = dir.file("job.jpg");
    writeFile(target, "kept");
    const TestBitmap b = makeBitmap(16, 64, 24);
    // Counted before the save and again after the throw. The count includes the descriptor used
    // for listing, but it does so both times, so the comparison holds.
    const int fds = openDescriptors();
    FakeRun run;
    run.threads.endAtYield = endAt;
    gProgress.clear();
    EXPECT_THROW(save(target, 13, b), fakes::ThreadExit);

    EXPECT_EQ(run.threads.exits, 1);
    EXPECT_EQ(run.threads.yields, endAt) << "no yield after the end was reported";
    // The yield comes before the report on the same row. Ending at yield 7, row 24, leaves the
    // reports of rows 0, 8 and 16, which is 7 / 2 = 3; ending at yield 1 leaves none.
    EXPECT_EQ(gProgress.size(), size_t(endAt / 2)) << "no progress after the end";
    // The writer finished with blank rows instead of pixel data.
    ASSERT_EQ(run.writer.rowsGot.size(), 64u);
    const auto &after = run.writer.rowsGot[size_t(4 * (endAt - 1))];
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t c) { return c == 0; }));
    EXPECT_TRUE(run.boxes.boxes.empty());
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_EQ(dir.entries(), std::set<std::string>{"job.jpg"});
    EXPECT_EQ(openDescriptors(), fds);
  }
  // The bridge is free again for the next save.
  ScratchDir dir;
  FakeRun run;
  EXPECT_EQ(save(dir.file("next"), 1, makeBitmap(4, 4, 8)), 0);
}

// Counts one exit itself before throwing, so a total of 1 shows that the bridge passes the
// exception on without calling the exit function again.
void exitInsideProgress(uint16_t) { fakes::exitThread(); }

TEST(SaveBridge, ExitRaisedByTheProgressProcedureGoesOnAfterTidyingUp) {
  ScratchDir dir;
  const TestBitmap b = makeBitmap(16, 40, 8);
  const int fds = openDescriptors();
  FakeRun run;
  EXPECT_THROW(save(dir.file("p.gif"), 4, b, 0, exitInsideProgress), fakes::ThreadExit);
  EXPECT_EQ(run.threads.exits, 1);
  EXPECT_EQ(run.threads.yields, 1);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_EQ(openDescriptors(), fds);
  EXPECT_EQ(save(dir.file("p.gif"), 4, b), 0) << "the bridge is free again";
}

// Carries the nested result out of the callback, which returns nothing. The path could not be
// opened, so a save that got that far would return kCannotOpen and show a box; kBadArgument
// without a box shows that it was refused earlier.
int16_t gNested = 0;
void startSecondSave(uint16_t) {
  static const TestBitmap b = makeBitmap(4, 4, 8);
  gNested = saveBitmap(&fakes::kWriter, nullptr, fakes::kThreads, "/nonexistent/x", 1,
                       b.header.data(), b.bits.data(), nullptr, 0);
}

TEST(SaveBridge, SecondSaveWhileOneIsInProgressIsRefused) {
  ScratchDir dir;
  FakeRun run;
  gNested = 0;
  // Four rows give a single progress report, at row 0, so the nested save is tried once.
  EXPECT_EQ(save(dir.file("a"), 1, makeBitmap(4, 4, 8), 0, startSecondSave), 0);
  EXPECT_EQ(gNested, kBadArgument);
  EXPECT_TRUE(run.boxes.boxes.empty());
}

TEST(SaveBridge, RowsAreNeverReadOutsideTheBits) {
  // A header whose image size is smaller than its rows, or whose header size
  // is not 40, is refused before a file is made; a writer asking for more rows than there are gets blanks
  // and the save fails.
  ScratchDir dir;
  TestBitmap shortBits = makeBitmap(10, 10, 24);
  // Ten rows of 32 bytes need 320 bytes, but the size field at offset 20 now says 288.
  put32(shortBits.header, 20, shortBits.stride * 9);
  {
    FakeRun run;
    EXPECT_EQ(save(dir.file("s"), 1, shortBits), kBadData);
    EXPECT_TRUE(run.writer.calls.empty());
    EXPECT_EQ(run.boxes.boxes.at(0).text, "IMGLOW_save_bitmap = -3 ");
  }
  for (uint32_t headerSize : {0u, 12u, 41u, 124u, 0xFFFFFFF0u}) {
    TestBitmap odd = makeBitmap(10, 10, 8);
    put32(odd.header, 0, headerSize);
    FakeRun run;
    EXPECT_EQ(save(dir.file("h"), 4, odd), kBadData) << headerSize;
    EXPECT_TRUE(run.writer.calls.empty());
  }
  TestBitmap noSize = makeBitmap(10, 10, 24);
  put32(noSize.header, 20, 0);
  {
    FakeRun run;
    EXPECT_EQ(save(dir.file("z"), 1, noSize), 0) << "an image size of 0 means the rows' size";
  }
  {
    FakeRun run;
    // The writer asks for rows 10, 11 and 12 of a ten-row bitmap and then returns 0, so the error
    // must come from the bridge itself.
    run.writer.extraRows = 3;
    EXPECT_EQ(save(dir.file("o"), 1, makeBitmap(10, 10, 24)), kBadData);
    EXPECT_EQ(run.writer.rowsGot.size(), 13u);
    const auto &extra = run.writer.rowsGot.back();
    EXPECT_TRUE(std::all_of(extra.begin(), extra.end(), [](uint8_t c) { return c == 0; }));
  }
  // Only the accepted save left a file; the refused and failed ones left neither a target nor a
  // temporary file.
  EXPECT_EQ(dir.entries(), std::set<std::string>{"z"});
}

TEST(SaveBridge, MissingArgumentsOrLibraryFail) {
  const TestBitmap b = makeBitmap(4, 4, 8);
  FakeRun run;
  EXPECT_EQ(saveBitmap(&fakes::kWriter, nullptr, fakes::kThreads, nullptr, 1, b.header.data(),
                       b.bits.data(), nullptr, 0),
            kBadArgument);
  EXPECT_EQ(saveBitmap(&fakes::kWriter, nullptr, fakes::kThreads, "/tmp/x", 1, nullptr,
                       b.bits.data(), nullptr, 0),
            kBadArgument);
  // Missing arguments are answered by the return value alone. This also makes the box counted
  // below the one for the missing library.
  EXPECT_TRUE(run.boxes.boxes.empty());
  ScratchDir dir;
  EXPECT_EQ(saveBitmap(nullptr, "not found", fakes::kThreads, dir.file("n").c_str(), 1,
                       b.header.data(), b.bits.data(), nullptr, 0),
            kCannotOpen);
  ASSERT_EQ(run.boxes.boxes.size(), 1u);
  EXPECT_NE(run.boxes.boxes[0].text.find("libzevimg2.so"), std::string::npos);
  EXPECT_NE(run.boxes.boxes[0].text.find("not found"), std::string::npos);
  EXPECT_TRUE(dir.entries().empty());
}

} // namespace
