// The video record: its bytes, summary-mode reading, the empty record,
// packing and expanding of the clip through both storage formats, export.
#include <zev/objects/avi_obj.h>

#include <zev/host.h>
#include <zev/objects/wav_obj.h>
#include <zev/store/stream.h>
#include <zev/support/scratch.h>

#include "media_test_util.h"
#include "zev/mci/test_clip.h"
#include "zev/mci/mci.h"
#include "zev/mci/video_surface.h"

#include <mutex>

namespace {

using mediatest::ChunkedRecord;
using mediatest::Pattern;
using mediatest::ReadAll;
using mediatest::WriteAll;
using zev::TAVIObj;
using zev::TMemStream;

class AVIObjTest : public mediatest::MediaTest {};

std::vector<uint8_t> BlockBytes(ZevMem block, int32_t size) {
  auto *p = static_cast<uint8_t *>(zev_mem_lock(block));
  std::vector<uint8_t> out(p, p + size);
  zev_mem_unlock(block);
  return out;
}

std::vector<uint8_t> Stored(TAVIObj &v) {
  TMemStream s;
  v.Store(s);
  return s.Bytes();
}

// A clip stored with format 1 is the AVI file itself; the chunk count is
// AVICompSize div 16384 + 1.
TEST_F(AVIObjTest, RawClipRecordLayout) {
  struct Case {
    size_t size;
    uint16_t chunks;
  } cases[] = {{1, 1}, {16383, 1}, {16384, 2}, {32769, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const auto clip = Pattern(c.size, false);
    WriteAll(Work("clip.avi"), clip);
    TAVIObj v(Work("clip.avi"));
    EXPECT_EQ(v.FileSize, static_cast<int32_t>(c.size));
    EXPECT_EQ(v.SizeKiB(), static_cast<int32_t>(c.size / 1024));
    ASSERT_TRUE(v.AccuComp(true, 1));
    const int32_t n = static_cast<int32_t>(c.size);
    EXPECT_EQ(Stored(v), ChunkedRecord(n, n, c.chunks, clip));
  }
  EXPECT_TRUE(Boxes().empty());
}

// Packing then storing, loading and expanding gives the clip back in the
// playable scratch file; storing again after expanding keeps the record,
// and a loaded clip packs again from its expanded copy.
TEST_F(AVIObjTest, PackStoreLoadExpandRoundTrip) {
  struct Case {
    size_t size;
    bool compressible;
    int16_t format;
  } cases[] = {{5000, true, 1}, {5000, true, 16}, {40000, false, 16}, {70000, true, 16},
               {20000, false, 1}};
  // A real clip (the playable copy is opened) with bytes after its end,
  // which players ignore.
  ZEV_REQUIRE_SMALL_CLIP(real);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " format " << c.format);
    auto clip = real;
    const auto tail = Pattern(c.size, c.compressible);
    clip.insert(clip.end(), tail.begin(), tail.end());
    WriteAll(Work("movie.avi"), clip);
    TAVIObj v(Work("movie.avi"));
    ASSERT_TRUE(v.AccuComp(true, c.format));
    if (c.format != 1 && c.compressible) {
      EXPECT_LT(v.AVICompSize, v.FileSize);
    }
    const auto record = Stored(v);

    TMemStream s(record);
    auto loaded = TAVIObj::ForLoading();
    ASSERT_TRUE(loaded->Load(s, false));
    EXPECT_EQ(loaded->FileSize, static_cast<int32_t>(clip.size()));
    ASSERT_TRUE(loaded->AccuComp(false, c.format));
    EXPECT_EQ(loaded->ClipPath(), zev::TempFileName("AVs", 2));
    EXPECT_EQ(ReadAll(loaded->ClipPath()), clip);
    EXPECT_EQ(Stored(*loaded), record);
    // Packed again (the packed member names the expanded copy now).
    ASSERT_TRUE(loaded->AccuComp(true, c.format));
    TMemStream again(Stored(*loaded));
    auto reloaded = TAVIObj::ForLoading();
    ASSERT_TRUE(reloaded->Load(again, false));
    ASSERT_TRUE(reloaded->AccuComp(false, c.format));
    EXPECT_EQ(ReadAll(reloaded->ClipPath()), clip);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(zev::TempFileName("AVd", 1)));
}

// Summary mode: the stored bytes are skipped (a record after the video
// reads from its place) and a leftover loading copy is deleted; a clip of
// the user's own is never deleted.
TEST_F(AVIObjTest, SummaryModeSkipsTheClip) {
  const auto clip = Pattern(20000, false);
  auto bytes = ChunkedRecord(20000, 20000, 2, clip);
  bytes.push_back(0x5A);
  WriteAll(zev::TempFileName("AVd", 5), {1, 2, 3});
  for (bool summary : {false, true}) {
    SCOPED_TRACE(summary);
    TMemStream s(bytes);
    auto v = TAVIObj::ForLoading();
    ASSERT_TRUE(v->Load(s, summary));
    EXPECT_EQ(s.ReadU8(), 0x5A);
    EXPECT_EQ(v->FileSize, 20000);
    EXPECT_EQ(v->AVICompSize, 20000);
    EXPECT_EQ(v->DataHandle == 0, summary);
    if (!summary) {
      EXPECT_EQ(BlockBytes(v->DataHandle, 20000), clip);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(zev::TempFileName("AVd", 5)));

  WriteAll(Work("mine.avi"), clip);
  TAVIObj own(Work("mine.avi"));
  TMemStream s(bytes);
  ASSERT_TRUE(own.Load(s, true));
  EXPECT_TRUE(std::filesystem::exists(Work("mine.avi")));
}

// Without stored data: the message, and an empty record that loads back.
// A record whose data could not be had (sizes FileSize, 0, 0) loads too, and
// expanding either fails without touching memory it does not have.
TEST_F(AVIObjTest, NoDataGivesAReadableEmptyRecord) {
  TAVIObj v(Work("none.avi"));
  v.FileSize = 777;
  EXPECT_EQ(Stored(v), ChunkedRecord(0, 0, 0, {}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"TAVIObj::Store | DataHandle = 0"});
  for (const auto &bytes : {ChunkedRecord(0, 0, 0, {}), ChunkedRecord(777, 0, 0, {})}) {
    for (int16_t format : {int16_t{1}, int16_t{16}}) {
      TMemStream s(bytes);
      auto loaded = TAVIObj::ForLoading();
      ASSERT_TRUE(loaded->Load(s, false));
      EXPECT_EQ(s.Remaining(), 0);
      ui_.ClearRecords();
      // No byte is made up for the missing data (0 bytes: one empty chunk).
      EXPECT_EQ(Stored(*loaded), bytes[0] == 0 ? ChunkedRecord(0, 0, 1, {}) : bytes);
      EXPECT_FALSE(loaded->AccuComp(false, format));
    }
  }
}

TEST_F(AVIObjTest, MissingDataAndClipFail) {
  TAVIObj v(Work("absent.avi"));
  EXPECT_EQ(v.FileSize, 0);
  EXPECT_FALSE(v.AccuComp(true, 1));
  EXPECT_FALSE(v.AccuComp(true, 16));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(v.AccuComp(false, 1));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"TAVIObj::AccuCompressAVI | DataHandle = 0"});
}

TEST_F(AVIObjTest, DamagedRecordsAreBounded) {
  const std::vector<std::vector<uint8_t>> records = {
      {},
      {5, 0, 0, 0},
      ChunkedRecord(10, 10, 1, {1, 2}),
      ChunkedRecord(10, 0x7FFFFFF0, 3, {1, 2}),
      ChunkedRecord(-4, 2, 1, {1, 2}),
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    for (bool summary : {false, true}) {
      const size_t before = zev_mem_live_blocks();
      TMemStream s(records[i]);
      auto v = TAVIObj::ForLoading();
      EXPECT_FALSE(v->Load(s, summary));
      EXPECT_TRUE(v->Damaged());
      EXPECT_EQ(v->DataHandle, 0u);
      v.reset();
      EXPECT_EQ(zev_mem_live_blocks(), before);
    }
  }
}

// A sound record followed by a video record, read in summary mode: the
// sound's chunks are skipped and the video's sizes are read from their
// own place.
TEST_F(AVIObjTest, SoundThenVideoInSummaryMode) {
  zev::TWavObj wav;
  ASSERT_TRUE(wav.SetWaveBytes(Pattern(40000, false)));
  ASSERT_TRUE(wav.AccuCompWav(true, 4));
  WriteAll(Work("c.avi"), Pattern(1234, true));
  TAVIObj video(Work("c.avi"));
  ASSERT_TRUE(video.AccuComp(true, 16));
  TMemStream out;
  wav.Store(out);
  video.Store(out);
  for (bool summary : {true, false}) {
    TMemStream in(out.Bytes());
    auto sound = zev::TWavObj::Load(in, summary);
    auto clip = TAVIObj::ForLoading();
    ASSERT_TRUE(clip->Load(in, summary));
    EXPECT_EQ(sound->RawSize(), 40000);
    EXPECT_EQ(clip->FileSize, 1234);
    EXPECT_EQ(clip->AVICompSize, video.AVICompSize);
    EXPECT_EQ(in.Remaining(), 0);
  }
}

TEST_F(AVIObjTest, ExportCopiesTheClip) {
  const auto clip = Pattern(9000, false);
  WriteAll(Work("orig.avi"), clip);
  TAVIObj v(Work("orig.avi"));
  ASSERT_TRUE(v.Export(Work("copy.avi")));
  EXPECT_EQ(ReadAll(Work("copy.avi")), clip);
  EXPECT_FALSE(v.Export(Work("orig.avi")));
  EXPECT_FALSE(v.Export(Work("no/such/dir/x.avi")));
  TAVIObj missing(Work("gone.avi"));
  EXPECT_FALSE(missing.Export(Work("x.avi")));
  const std::vector<std::string> want = {
      "Export AVI error | Source and Destination are the same",
      Work("no/such/dir/x.avi") + " | Unable to create file",
      Work("gone.avi") + " | Unable to open file"};
  EXPECT_EQ(Boxes(), want);
}

}  // namespace

namespace {

// A window of the slide window's size that keeps the last frame's place.
class SlideSizedWindow final : public zev::mci::VideoSurface {
public:
  SlideSizedWindow() : handle(zev::mci::RegisterVideoSurface(this)) {}
  ~SlideSizedWindow() override { zev::mci::UnregisterVideoSurface(handle); }
  zev::mci::VideoRect Area() override { return {0, 0, 262, 224}; }
  void Present(std::shared_ptr<const zev::mci::VideoFrame> frame, zev::mci::VideoRect at) override {
    std::lock_guard lock(mutex);
    last = std::move(frame);
    place = at;
  }
  const uint32_t handle;
  std::mutex mutex;
  std::shared_ptr<const zev::mci::VideoFrame> last;
  zev::mci::VideoRect place;
};

std::string Reply(const std::string &command) {
  std::string reply;
  EXPECT_EQ(zev::mci::SendString(command, reply), zev::mci::kOk) << command;
  return reply;
}

}  // namespace

// Cue centres a clip smaller than the window and clips a larger one to it,
// two pixels in from each side; playback commands follow the clip.
TEST_F(AVIObjTest, CueCentresTheClipInItsWindow) {
  struct Case {
    const char *size;
    const char *destination;
  } cases[] = {{"320x240", "2 2 258 220"}, {"160x120", "53 54 156 116"}};
  SlideSizedWindow window;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = Work(std::string("clip-") + c.size + ".avi");
    ZEV_REQUIRE_CLIP(path, c.size, 1, 10);
    TAVIObj v(path);
    ASSERT_TRUE(v.OpenAVI(path));
    EXPECT_TRUE(v.DeviceOpen);
    EXPECT_EQ(v.FrameCount, 10);
    EXPECT_EQ(v.Length(), 10);
    v.Cue(window.handle);
    EXPECT_EQ(Reply("where NewAVI destination"), c.destination);
    {
      std::lock_guard lock(window.mutex);
      ASSERT_NE(window.last, nullptr);
      EXPECT_EQ(window.last->number, 0);
    }
    v.SeekTo(6);
    EXPECT_EQ(v.Position(), 6);
    v.Realize(true);
    v.Realize(false);
    EXPECT_EQ(v.Colours(), 0);
    v.CloseAVI();
    EXPECT_FALSE(v.DeviceOpen);
  }
  EXPECT_TRUE(Boxes().empty());
}

// One alias for the program: opening a second clip closes the first.
TEST_F(AVIObjTest, OpeningAClipClosesTheOneBefore) {
  ZEV_REQUIRE_SMALL_CLIP(bytes);
  WriteAll(Work("one.avi"), bytes);
  WriteAll(Work("two.avi"), bytes);
  TAVIObj one(Work("one.avi")), two(Work("two.avi"));
  ASSERT_TRUE(one.OpenAVI(Work("one.avi")));
  ASSERT_TRUE(two.OpenAVI(Work("two.avi")));
  EXPECT_FALSE(one.DeviceOpen);
  EXPECT_TRUE(two.DeviceOpen);
  EXPECT_EQ(Reply("sysinfo digitalvideo quantity open"), "1");
  one.CloseAVI();  // no longer its alias: nothing is closed
  EXPECT_EQ(Reply("status NewAVI mode"), "stopped");
  // A file that is no clip does not open and says nothing itself.
  WriteAll(Work("text.avi"), {'n', 'o'});
  TAVIObj text(Work("text.avi"));
  uint32_t error = 0;
  EXPECT_FALSE(text.OpenAVI(Work("text.avi"), &error));
  EXPECT_EQ(error, zev::mci::kInvalidFile);
  EXPECT_TRUE(Boxes().empty());
}

namespace {

// A clip whose path holds a double quote (which the open command cannot
// carry) opens through a link of its own, gone when the clip is closed.
TEST_F(AVIObjTest, AClipWhosePathHoldsAQuoteOpens) {
  ZEV_REQUIRE_SMALL_CLIP(bytes);
  const std::string path = Work("say \"cheese\".avi");
  WriteAll(path, bytes);
  auto links = [] {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(zev::ScratchDir()))
      n += e.is_symlink();
    return n;
  };
  {
    TAVIObj clip(path);
    ASSERT_TRUE(clip.OpenAVI(path));
    EXPECT_TRUE(clip.DeviceOpen);
    EXPECT_EQ(Reply("status NewAVI mode"), "stopped");
    EXPECT_GT(clip.SourceWidth, 0);
    EXPECT_EQ(links(), 1);
    clip.CloseAVI();
    EXPECT_EQ(links(), 0);
    ASSERT_TRUE(clip.OpenAVI(path));
  }
  EXPECT_EQ(links(), 0);  // gone with the object too
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
