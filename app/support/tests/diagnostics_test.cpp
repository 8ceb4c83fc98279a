// Diagnostics: last-line rule, trail file, checkpoints, System Error pages,
// image-result mapping, resource monitor, store error hooks.
#include <zev/support/diagnostics.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <zev/support/file_routines.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Sets an environment variable for a scope and restores it afterwards.
class EnvOverride {
public:
  // The old value is copied before setenv runs, because the pointer from getenv may not survive
  // the change. The name is kept as a pointer only, so callers must pass a string that outlives
  // the object, such as a literal.
  EnvOverride(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

private:
  const char *name_;
  // Tells a variable that was unset from one that was set but empty; the first has to be removed
  // again, not set to an empty text.
  bool had_ = false;
  std::string old_;
};

TEST(RecordDiagnostic, KeepsMessageAndCodeButNotLocation) {
  // Codes 0 and -1 both count as no code and leave the message bare. Other values, negative ones
  // included, are added in brackets with a blank on either side, so 17 ends the text with " (17)
  // ".
  struct Case {
    int32_t code;
    const char *expected;
  } cases[] = {{0, "Could not OpenRezFile"},
               {-1, "Could not OpenRezFile"},
               {17, "Could not OpenRezFile (17) "},
               {-2, "Could not OpenRezFile (-2) "},
               {2147483647, "Could not OpenRezFile (2147483647) "}};
  for (const Case &c : cases) {
    zev::RecordDiagnostic("TZevDlg.SaveSlide", "Could not OpenRezFile", c.code);
    EXPECT_EQ(zev::LastDiagnostic(), c.expected) << c.code;
  }
  // An empty message is recorded like another one and so clears the last line.
  zev::RecordDiagnostic("CompThread", "", 0);
  EXPECT_EQ(zev::LastDiagnostic(), "");
}

TEST(RecordDiagnostic, WritesTrailLineWithLocation) {
  // The process number in the name keeps test runs at the same time from writing to one directory.
  const auto dir = std::filesystem::temp_directory_path() / ("zevdiag-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Has to come before the first record, so that the trail goes to this directory and holds only
  // the lines written below.
  EnvOverride state("ZEVPIX_STATE_DIR", dir.string());
  zev::RecordDiagnostic("TBitmapObj.Store", "trail marker 4711", 9);
  // A message with line breaks (a key or file name) stays on one trail line.
  zev::RecordDiagnostic("Could not find", "KEY\n2026-01-01 00:00:00 [1] Forged: line\\x", 0);
  // The last message keeps its line break unchanged; escaping applies to the trail file alone.
  EXPECT_EQ(zev::LastDiagnostic(), "KEY\n2026-01-01 00:00:00 [1] Forged: line\\x");
  std::ifstream in(zev_trail_path());
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_NE(all.str().find("TBitmapObj.Store"), std::string::npos);
  EXPECT_NE(all.str().find("trail marker 4711 (9) "), std::string::npos);
  // The break is written as \x0A and a backslash is doubled. Without the doubling, a message that
  // contains the four characters \x0A could not be told from a real line break.
  EXPECT_NE(all.str().find("Could not find: KEY\\x0A2026-01-01 00:00:00 [1] Forged: line\\\\x"), std::string::npos)
      << all.str();
  size_t lines = 0;
  for (char c : all.str())
    lines += c == '\n';
  // Two records must give two line ends. A break let through from the second message would make
  // three, and its tail would look like a record of its own.
  EXPECT_EQ(lines, 2u);
  std::filesystem::remove_all(dir);
}

// Splits "Disk=%ld, Heap=%ld, FL: %d" followed by the tick code (" (%ld) ",
// absent for a tick of 0 or -1); false when the line has another shape.
bool parseCheckpoint(const std::string &line, long long &disk, long long &heap, int &handles) {
  // %n stores how many characters have been read so far and does not count as a conversion, hence
  // the comparison with 3.
  int used = 0;
  if (std::sscanf(line.c_str(), "Disk=%lld, Heap=%lld, FL: %d%n", &disk, &heap, &handles, &used) != 3)
    return false;
  const std::string rest = line.substr(static_cast<size_t>(used));
  if (rest.empty())
    return true;
  long long tick = 0;
  // A blank in a sscanf format also matches no blank at all, so the scan alone would accept "
  // (5)". The length check refuses trailing text, and the front and back checks insist on the real
  // blanks.
  int tail = 0;
  return std::sscanf(rest.c_str(), " (%lld) %n", &tick, &tail) == 1 && static_cast<size_t>(tail) == rest.size() &&
         rest.front() == ' ' && rest.back() == ' ';
}

TEST(RecordCheckpoint, RecordsDiskHeapAndHandles) {
  // Three different values, so that two fields swapped in the line would show up. The disk value
  // is beyond 32 bits, which also catches a narrowing on the way to the text.
  zev::ResourceProbe probe;
  probe.freeDisk = [] { return int64_t{123456789012}; };
  probe.freeMemory = [] { return int64_t{987654321}; };
  probe.handlesLeft = [] { return 251; };
  zev::SetResourceProbe(probe);
  zev::RecordCheckpoint("KEY1: Before CreateImage");
  long long disk = 0, heap = 0;
  int handles = 0;
  ASSERT_TRUE(parseCheckpoint(zev::LastDiagnostic(), disk, heap, handles)) << zev::LastDiagnostic();
  EXPECT_EQ(disk, 123456789012LL);
  EXPECT_EQ(heap, 987654321LL);
  EXPECT_EQ(handles, 251);
  // An empty probe brings the system's own values back. Without this step the second half would
  // see the fixed numbers again.
  zev::SetResourceProbe({});
  // With the system's values the same shape comes out.
  zev::RecordCheckpoint("BatchImport (end)");
  ASSERT_TRUE(parseCheckpoint(zev::LastDiagnostic(), disk, heap, handles)) << zev::LastDiagnostic();
  // Real values differ from machine to machine, so nothing beyond a positive number can be
  // expected.
  EXPECT_GT(disk, 0);
  EXPECT_GT(heap, 0);
  EXPECT_GT(handles, 0);
}

TEST(SystemPages, PageTableAndTexts) {
  struct Case {
    int page, first;
    const char *line0, *line8;
  } cases[] = {
      {1, 170, "Unable to open database!", "   Tech Support: (555) 010-0199 voice/FAX"},
      {2, 150, "Format not allowed!", "was not recognized"},
      {3, 130, "Unable to export image!", ""},
      {4, 140, "Error encountered while purging database!", ""},
      {5, 180, "The system is very LOW on resources!", ""},
      {6, 110, "Compression Failure!", "Please report to Tech Support: (555) 010-0199 voice/FAX"},
      {7, 190, "Insufficient disk space!", ""},
      {8, 120, "", ""},
      {9, 200, "This function only plays Video Clips!", "Please read the MVW Terms."},
      {10, 210, "Limited WordPerfect MetaFile Support", "Call Tech Support for more info (555)010-0199."},
      {11, 220, "Note Regarding MetaFile Printing.", "Call Tech Support for more info (555)010-0199."},
      {999, 160, "", ""},
      {0, 100, "Unknown error!", ""},
      {12, 100, "Unknown error!", ""},
      {-3, 100, "Unknown error!", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(zev::SystemPageFirstString(c.page), c.first);
    const auto lines = zev::SystemPageLines(c.page);
    EXPECT_EQ(lines[0], c.line0);
    EXPECT_EQ(lines[8], c.line8);
  }
  // Both pages have a string range of their own, yet all nine lines are blank. They are known
  // pages without text and must not show the unknown-error wording.
  for (int page : {8, 999})
    for (const auto &line : zev::SystemPageLines(page))
      EXPECT_EQ(line, "");
  // The program's own wording, typos and spacing kept.
  EXPECT_EQ(zev::SystemPageLines(3)[2], "This may be due to and incompatibility between the");
  EXPECT_EQ(zev::SystemPageLines(3)[4], "For instance, it is not possible to export a monochrone");
  EXPECT_EQ(zev::SystemPageLines(4)[1], "Zevpix was attempting to perform housekeeping on ");
  EXPECT_EQ(zev::SystemPageLines(4)[5], "");
  EXPECT_EQ(zev::SystemPageLines(4)[7], "              (555) 010-0199 voice/FAX");
  EXPECT_EQ(zev::SystemPageLines(7)[7], "ever is larger) before performing and functions.");
  EXPECT_EQ(zev::SystemPageLines(0)[4], "Please call Tech Support at (555) 010-0199");
  EXPECT_EQ(zev::SystemPageLines(0)[3], "");
  EXPECT_EQ(zev::SystemPageLines(10)[1], "");
}

// Puts a scripted seam in place of the default one, so pages asked for by the tested code are
// recorded and can be counted.
struct UiFixture : ::testing::Test {
  zev::ScriptedUi ui;
  void SetUp() override { zev::InstallUi(&ui); }
  void TearDown() override {
    // Runs before the member seam is destroyed, so the installed pointer does not dangle. It also
    // removes the message box hook.
    zev::InstallUi(nullptr);
    zev::SetResourceProbe({});
    // The probe, the remembered low and the threshold outlive a test. Left alone, a low from one
    // test could make the next one skip its computation. The tables below count on a threshold of
    // 15.
    zev::ResetResourceMonitor();
    zev::SetResourceThreshold(15);
  }
};

using CheckImage = UiFixture;

TEST_F(CheckImage, ResultsMapToPages) {
  // Zero and above is success and shows nothing. Of the negative results, -1 leads to page 5 and
  // is the one shown as a note, -10 leads to page 7, and the rest, down to the smallest 16-bit
  // value, to page 2.
  struct Case {
    int16_t result;
    bool ok;
    int page;  // 0: none shown
    bool note;
  } cases[] = {{0, true, 0, false},   {7, true, 0, false},   {32767, true, 0, false},
               {-1, false, 5, true},  {-2, false, 2, false}, {-9, false, 2, false},
               {-10, false, 7, false}, {-11, false, 2, false}, {-32768, false, 2, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    // One seam serves all rows, so pages from the row before must go, or the count of one would
    // fail.
    ui.ClearRecords();
    EXPECT_EQ(zev::CheckImageResult(c.result), c.ok);
    if (c.page == 0) {
      EXPECT_TRUE(ui.Pages().empty());
    } else {
      // An assertion, because the lines below index the first page and must not run on an empty
      // list.
      ASSERT_EQ(ui.Pages().size(), 1u);
      EXPECT_EQ(ui.Pages()[0].page, c.page);
      EXPECT_EQ(ui.Pages()[0].isNote, c.note);
    }
  }
}

struct Sample {
  unsigned gdi, user;
  int64_t heap, disk;
  int handles, open;
};

// The probe keeps the pointer, not a copy. A test can change its sample and the next check sees
// the new values without another call, but the sample must stay alive as long as the probe is
// used.
void useSample(const Sample *s) {
  zev::ResourceProbe probe;
  probe.gdiPercent = [s] { return s->gdi; };
  probe.userPercent = [s] { return s->user; };
  probe.freeMemory = [s] { return s->heap; };
  probe.freeDisk = [s] { return s->disk; };
  probe.handlesLeft = [s] { return s->handles; };
  probe.openHandles = [s] { return s->open; };
  zev::SetResourceProbe(probe);
}

using ResourceMonitor = UiFixture;

TEST_F(ResourceMonitor, TextAndResultTable) {
  // The lower of the two percentages decides: 15 is at the threshold and counts as a problem, 16
  // does not. With no handles left there is a problem even at 80 and 90 percent, and the text then
  // begins with the file counts.
  struct Case {
    Sample sample;
    bool problem;
    const char *text;
  } cases[] = {
      {{62, 70, 1234567, 5000000, 200, 9}, false, "Resource State -> GDI: 62%, USER: 70%, Heap: 1234567 bytes free"},
      {{15, 70, 5000000, 5000000, 200, 9}, true, "Resource State -> GDI: 15%, USER: 70%, Heap: 5000000 bytes free"},
      {{80, 16, 5000000, 5000000, 200, 9}, false, "Resource State -> GDI: 80%, USER: 16%, Heap: 5000000 bytes free"},
      {{80, 90, 5000000, 5000000, 0, 1024}, true,
       "Resource State -> Files Open: 1024 Handle Left: 0 GDI: 80%, USER: 90%, Heap: 5000000 bytes free"},
  };
  for (const Case &c : cases) {
    // Rows must not depend on each other: a low equal to the last one could skip the computation
    // and leave the old text.
    zev::ResetResourceMonitor();
    useSample(&c.sample);
    EXPECT_EQ(zev::CheckResourceState(), c.problem) << c.text;
    EXPECT_EQ(zev::ResourceStateText(), c.text);
  }
}

TEST_F(ResourceMonitor, UnchangedLowWithPlentyOfMemoryAndDiskSkipsRecompute) {
  // The low is 40, the lesser of the two percentages, and well above the threshold of 15.
  Sample s{40, 50, 2000000, 3000000, 100, 5};
  useSample(&s);
  EXPECT_FALSE(zev::CheckResourceState());
  const std::string first = zev::ResourceStateText();
  // The low is still 40 and memory is above the limit of 1000000, so the check returns early and
  // the text keeps the old heap figure of 2000000.
  s.heap = 1999999;  // a change that would show in the text
  EXPECT_FALSE(zev::CheckResourceState());
  EXPECT_EQ(zev::ResourceStateText(), first);
  // Memory at the limit: recomputed even with the same low.
  s.heap = 1000000;
  EXPECT_FALSE(zev::CheckResourceState());
  EXPECT_EQ(zev::ResourceStateText(), "Resource State -> GDI: 40%, USER: 50%, Heap: 1000000 bytes free");
  // A low at the threshold that stays the same keeps warning? The skip
  // returns false, so the warning comes once per change of the low.
  s = {10, 50, 2000000, 3000000, 100, 5};
  // The low falls from 40 to 10, so the state is computed again and reports a problem. The second
  // call finds 10 unchanged and skips, which gives false although the low is still under the
  // threshold.
  EXPECT_TRUE(zev::CheckResourceState());
  EXPECT_FALSE(zev::CheckResourceState());
  // The threshold is the frame's setting.
  zev::ResetResourceMonitor();
  zev::SetResourceThreshold(45);
  s = {40, 50, 2000000, 3000000, 100, 5};
  // The sample that passed at the start of this test now fails, because 40 is not above 45.
  EXPECT_TRUE(zev::CheckResourceState());
}

TEST_F(ResourceMonitor, SystemValuesAreSane) {
  const zev::ResourceProbe probe = zev::SystemResourceProbe();
  // The percentages are unsigned, so the upper bound is the one worth checking.
  EXPECT_LE(probe.gdiPercent(), 100u);
  EXPECT_LE(probe.userPercent(), 100u);
  EXPECT_GT(probe.freeMemory(), 0);
  EXPECT_GT(probe.freeDisk(), 0);
  EXPECT_GT(probe.handlesLeft(), 0);
  // The count of handles left stops at 255, however high the process limit is.
  EXPECT_LE(probe.handlesLeft(), 255);
  // Standard input, output and error are normally open in a process, which makes three the least
  // to expect.
  EXPECT_GE(probe.openHandles(), 3);
  zev::CheckResourceState();
  // With a start position of 0, rfind can match at the beginning only, so this tests for a prefix.
  EXPECT_EQ(zev::ResourceStateText().rfind("Resource State -> ", 0), 0u);
}

// The counted handles left match what opening descriptors finds, near the
// limit and far from it.
TEST_F(ResourceMonitor, HandlesLeftMatchesWhatCanBeOpened) {
  const zev::ResourceProbe probe = zev::SystemResourceProbe();
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int open = zev::OpenHandles(true);
  // The limit is set relative to what is open now: -2 puts it below the current count, 0 leaves
  // nothing, 1 and 7 are close to the end, and 300 lies beyond the cap of 255.
  for (int spare : {-2, 0, 1, 7, 300}) {
    struct rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(std::max(open + spare, 1));
    // A soft limit above the hard one would be refused by setrlimit, so that case is left out.
    if (lowered.rlim_cur > saved.rlim_max)
      continue;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int counted = probe.handlesLeft();
    const int opened = zev::HandlesLeft();
    // Restored before the comparison, so that reporting a failure does not run short of
    // descriptors. The hard limit was never lowered, which is why the soft one may rise again
    // without special rights.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(counted, opened) << spare;
    EXPECT_LE(counted, 255);
  }
}

TEST(StoreHooks, StreamErrorLocationsAndCodes) {
  const auto dir = std::filesystem::temp_directory_path() / ("zevhook-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EnvOverride state("ZEVPIX_STATE_DIR", dir.string());
  // For -2 to -6 the stream code goes into the brackets, for unknown codes the info value: -7 with
  // 3 ends in "(3)". A -1 in that place adds nothing, as in the first and last rows. The message
  // itself ends with a comma and a blank, hence two blanks before the bracket.
  struct Case {
    int code, info;
    const char *location, *last;
  } cases[] = {
      {-1, 0, "TSafeStream.Error (stError)", "Code = -1, Info = 0, "},
      {-2, 5, "TSafeStream.Error (stInitError)", "Code = -2, Info = 5,  (-2) "},
      {-3, 0, "TSafeStream.Error (stReadError)", "Code = -3, Info = 0,  (-3) "},
      {-4, 0, "TSafeStream.Error (stWriteError)", "Code = -4, Info = 0,  (-4) "},
      {-5, 150, "TSafeStream.Error (stGetError)", "Code = -5, Info = 150,  (-5) "},
      {-6, 151, "TSafeStream.Error (stPutError)", "Code = -6, Info = 151,  (-6) "},
      {-7, 3, "TSafeStream.Error (unknown)", "Code = -7, Info = 3,  (3) "},
      {4, -1, "TSafeStream.Error (unknown)", "Code = 4, Info = -1, "},
  };
  for (const Case &c : cases) {
    zev::ReportStreamError(c.code, c.info);
    EXPECT_EQ(zev::LastDiagnostic(), c.last);
    // Opened again for each row and read to the end, because the record just written is the last
    // line and the location appears in the trail alone.
    std::ifstream in(zev_trail_path());
    std::string line, lastLine;
    while (std::getline(in, line))
      lastLine = line;
    EXPECT_NE(lastLine.find(c.location), std::string::npos) << lastLine;
  }
  std::filesystem::remove_all(dir);
}

TEST(StoreHooks, CollectionErrorRecordsAndReturns) {
  // The info value is used as the code, so 40 appears in brackets and -1 leaves "Info" bare. The
  // collection's own code, -1 or -2, does not appear in the last message.
  zev::ReportCollectionError("TSafeSortedCollection.Error", -1, 40);
  EXPECT_EQ(zev::LastDiagnostic(), "Info (40) ");
  zev::ReportCollectionError("TResourceCollection.Error", -2, -1);
  EXPECT_EQ(zev::LastDiagnostic(), "Info");
  // Still running: the hook never ends the program.
  SUCCEED();
}

}  // namespace
