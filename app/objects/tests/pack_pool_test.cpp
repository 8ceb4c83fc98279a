// The packing workers on their own (no cooperative job): many pictures of
// every depth and method packed at once give the payloads one thread gives,
// and no worker leaves a scratch file behind. Also the program's thread
// sanitizer target for the pool.
#include <gtest/gtest.h>

#include <zevimg/zevimg.h>

#include <sched.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "picture_fixture.h"
#include "zev/objects/accucomp.h"
#include "zev/objects/bitmap_obj.h"
#include "zev/objects/file_helpers.h"
#include "zev/objects/pack_pool.h"
#include "zev/support/scratch.h"
#include "zev/support/ui_seam.h"

namespace zev {
namespace {

std::string Payload(const TBitmapObj &o) {
  // The lock lasts until the returned string has been copied out of the block. A null block or a
  // size of zero or less gives an empty string, so a negative DataSize never reaches the cast to
  // size_t.
  TMemLock lock(o.DataHandle);
  if (!lock.data() || o.DataSize <= 0)
    return {};
  return {reinterpret_cast<const char *>(lock.data()), static_cast<size_t>(o.DataSize)};
}

TEST(PackPoolTest, WorkersPackAtOnceWhatOneThreadPacks) {
  // The host's message boxes reach a seam only while one is installed.
  ScriptedUi ui;
  InstallUi(&ui);
  struct Case {
    int bits;
    uint8_t method;
    int format;
    const char *ext;
  };
  const Case cases[] = {
      {1, kMethodLzw, ZEVIMG_DIB, "bmp"},        {4, kMethodLzw, ZEVIMG_DIB, "bmp"},
      {8, kMethodLzw, ZEVIMG_GIF, "gif"},        {24, kMethodLzw, ZEVIMG_DIB, "bmp"},
      {24, kMethodJpegFactor, ZEVIMG_DIB, "bmp"}, {8, kMethodJpegFactor, ZEVIMG_PCX, "pcx"},
      {24, kMethodJpegFactor, ZEVIMG_JPEG, "jpg"}, {24, kMethodLzw, ZEVIMG_JPEG, "jpg"},
      {24, kMethodNone, ZEVIMG_TIFF_LZW, "tif"}, {8, kMethodCustom, ZEVIMG_DIB, "bmp"},
      {4, 6, ZEVIMG_DIB, "bmp"},
  };
  std::vector<std::string> paths;
  std::vector<uint8_t> methods;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case &c = cases[i];
      const std::string name = "pool" + std::to_string(round) + "_" + std::to_string(i) + "." + c.ext;
      // Sizes vary with case and round: case 10 in round 2 is 150 + 130 = 280 wide and 100 + 14 =
      // 114 high. The 11 cases over three rounds give 33 files.
      paths.push_back(test::WritePictureFile(c.bits, 150 + 13 * static_cast<int>(i), 100 + 7 * round, name, c.format));
      methods.push_back(c.method);
    }
  // Builds a fresh object on each call, so the pool starts from unloaded entries and not from
  // those the single-thread pass has already packed.
  auto entry = [&](size_t i) {
    auto o = std::make_shared<TBitmapObj>(paths[i]);
    o->Method = methods[i];
    o->JpegFactor = 4;
    return o;
  };

  // Shares its index with paths, methods and, later, tickets; the comparison below depends on all
  // four keeping the same order.
  std::vector<std::string> expected;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto o = entry(i);
    ASSERT_EQ(o->LoadPage(paths[i], 0, false), 1);
    ASSERT_TRUE(AccuComp(*o, true)) << paths[i];
    expected.push_back(Payload(*o));
  }

  std::vector<std::shared_ptr<TPackTicket>> tickets;
  {
    // The pool ends with this block, before the results are checked; the tickets are shared
    // pointers held outside it, so they outlive it.
    TPackPool pool(6, {});
    EXPECT_EQ(pool.Workers(), 6u);
    for (size_t i = 0; i < paths.size(); ++i)
      tickets.push_back(pool.Submit(entry(i)));
    for (const auto &t : tickets)
      while (!pool.WaitFor(*t, std::chrono::milliseconds(100))) {
      }
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    ASSERT_TRUE(tickets[i]->Loaded());
    ASSERT_TRUE(tickets[i]->Packed()) << tickets[i]->Diagnostic();
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print two binary payloads.
    EXPECT_TRUE(Payload(tickets[i]->Object()) == expected[i]);
    if (methods[i] == kMethodCustom) {
      EXPECT_EQ(tickets[i]->Boxes().size(), 1u) << "the codec's note, kept for the job";
    }
  }
  // One kMethodCustom case in three rounds gives 3 boxes; boxes shown by the workers as well would
  // raise the count.
  EXPECT_EQ(ui.Boxes().size(), 3u) << "only the single-thread packing showed its notes";
  InstallUi(nullptr);
  std::error_code ec;
  // With the error code overload, a folder that can't be opened gives an empty loop instead of an
  // exception. The length is tested first, so substr stays in range. The four characters from
  // index 4 are read as hexadecimal: 00ff passes, 0100 is reported.
  for (const auto &e : std::filesystem::directory_iterator(ScratchDir(), ec)) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.size() == 12 && name[0] == '~' && std::stoul(name.substr(4, 4), nullptr, 16) >= 0x100)
        << name << " left behind";
  }
}

TEST(PackPoolTest, ACancelledTicketIsNeverPackedAndAFileThatIsGoneIsNotLoaded) {
  // The one worker is held in the packing of a first picture until the
  // cancel has been made, so the cancel surely comes before it takes the
  // ticket.
  const std::string blocking = test::WritePictureFile(24, 64, 48, "blocking.bmp", ZEVIMG_DIB);
  // Declared before the pool and so destroyed after it, since the packing function uses the future
  // by reference on the worker's thread.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TPackPool pool(1, [&](TBitmapObj &o) {
    if (o.FileName == blocking)
      released.wait();
    return AccuComp(o, true);
  });
  const std::string path = test::WritePictureFile(24, 64, 48, "cancel.bmp", ZEVIMG_DIB);
  auto first = pool.Submit(std::make_shared<TBitmapObj>(blocking));
  auto gone = pool.Submit(std::make_shared<TBitmapObj>(test::TempPath("nothing-here.bmp")));
  auto cancelled = std::make_shared<TBitmapObj>(path);
  cancelled->Method = kMethodLzw;
  auto ticket = pool.Submit(cancelled);
  ticket->Cancel();
  // Must come after Cancel and before the waits: until the promise is set the only worker stays
  // blocked, and the loop below would not end.
  release.set_value();
  while (!pool.WaitFor(*ticket, std::chrono::milliseconds(100))) {
  }
  ASSERT_TRUE(pool.WaitFor(*first, std::chrono::seconds(10)));
  // Submitted between the other two, this ticket is expected to be done by now without a wait of
  // its own.
  ASSERT_TRUE(gone->Done());
  EXPECT_FALSE(gone->Loaded());
  EXPECT_FALSE(gone->Packed());
  EXPECT_FALSE(ticket->Packed());
  // The test kept its own pointer to the submitted object, so it can check that the object itself
  // was left untouched, beyond what the ticket says.
  EXPECT_FALSE(cancelled->IsLoaded);
  EXPECT_EQ(cancelled->DataHandle, 0u);
}

TEST(PackPoolTest, WorkersFollowTheEnvironmentOrTheProcessorsAllowed) {
  ::setenv("ZEVPIX_PACK_WORKERS", "3", 1);
  EXPECT_EQ(DefaultPackWorkers(), 3u);
  ::setenv("ZEVPIX_PACK_WORKERS", "0", 1);
  // Zero is taken as a set value and does not fall back to the processor count.
  EXPECT_EQ(DefaultPackWorkers(), 0u);
  ::unsetenv("ZEVPIX_PACK_WORKERS");
  // The affinity mask counts the processors this process may run on, so a process limited to 2 of
  // 8 expects 2 workers.
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_EQ(DefaultPackWorkers(), static_cast<unsigned>(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace zev
