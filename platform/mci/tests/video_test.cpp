// The clip player on clips written by FFmpeg's command-line tool: opening,
// the sizes and length it reports, playing into a surface, seeking and
// stepping, the destination rectangle, and the errors for what it cannot
// play (no file, no clip, no decoder for the clip's pictures).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "zev/mci/mci.h"
#include "zev/mci/test_clip.h"
#include "zev/mci/video_surface.h"

namespace zev::mci {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A surface that keeps what it was given.
class RecordingSurface final : public VideoSurface {
public:
  RecordingSurface() : handle(RegisterVideoSurface(this)) {}
  // The destructor body runs before the members are destroyed, so the mutex and both lists still
  // exist while the surface is being unregistered.
  ~RecordingSurface() override { UnregisterVideoSurface(handle); }
  // With no destination put, this whole area is the destination. The rectangle 2 2 258 220 used
  // below leaves a margin of 2 on every side: 2 + 258 + 2 = 262 and 2 + 220 + 2 = 224.
  VideoRect Area() override { return {0, 0, 262, 224}; }
  void Present(std::shared_ptr<const VideoFrame> frame, VideoRect at) override {
    // A play without wait goes on while the test runs, so frames can arrive during a read. One
    // lock covers both lists, which keeps a frame and its place at the same index.
    std::lock_guard lock(mutex);
    frames.push_back(std::move(frame));
    places.push_back(at);
  }
  std::vector<std::shared_ptr<const VideoFrame>> Take() {
    std::lock_guard lock(mutex);
    // Returns a copy of the list, so the caller can walk it without the lock. The shared pointers
    // keep the frames alive.
    return frames;
  }
  std::shared_ptr<const VideoFrame> Last() {
    std::lock_guard lock(mutex);
    return frames.empty() ? nullptr : frames.back();
  }
  VideoRect LastPlace() {
    std::lock_guard lock(mutex);
    // Needs at least one presented frame, since back() on an empty vector is undefined. The caller
    // asserts the frame count first.
    return places.back();
  }
  const uint32_t handle;
  std::mutex mutex;
  std::vector<std::shared_ptr<const VideoFrame>> frames;
  std::vector<VideoRect> places;
};

// Runs one command and checks its result code. A mismatch is recorded with the command's text but
// does not end the test, and the reply comes back either way.
std::string Send(const std::string &command, uint32_t expected = kOk) {
  std::string reply;
  EXPECT_EQ(SendString(command, reply), expected) << command;
  return reply;
}

class VideoDeviceTest : public ::testing::Test {
protected:
  // The clip is made once and shared by the suite's tests. The process id in the folder name keeps
  // test processes running at the same time apart.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zev-video-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    why_ = testing::MakeClip(dir_ / "clip one.avi");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    // A non-empty why_ is the reason there is no clip. It fails the test where InCi() is true and
    // skips it elsewhere; both macros return, so the open below is not reached.
    if (!why_.empty()) {
      if (testing::InCi())
        FAIL() << why_;
      GTEST_SKIP() << why_;
    }
    // The path is quoted because the clip's name contains a space.
    ASSERT_EQ(Send("open \"" + Clip() + "\" type AVIVideo alias NewAVI wait"), "");
  }
  void TearDown() override {
    std::string reply;
    // Calls SendString directly and ignores the result, because the device may already be closed
    // by the test or may never have been opened.
    SendString("close NewAVI", reply);
  }
  static std::string Clip() { return (dir_ / "clip one.avi").string(); }
  static inline fs::path dir_;
  static inline std::string why_;
};

TEST_F(VideoDeviceTest, ReportsSizesLengthAndCapabilities) {
  EXPECT_EQ(Send("status NewAVI length"), "125");  // 5 s at 25 frames a second
  EXPECT_EQ(Send("status NewAVI position"), "0");
  EXPECT_EQ(Send("status NewAVI mode"), "stopped");
  EXPECT_EQ(Send("where NewAVI source max wait"), "0 0 320 240");
  // Without a window the destination is the clip's own size.
  EXPECT_EQ(Send("where NewAVI destination max wait"), "0 0 320 240");
  EXPECT_EQ(Send("capability NewAVI can play"), "true");
  EXPECT_EQ(Send("capability NewAVI can record"), "false");
  EXPECT_EQ(Send("capability NewAVI device type"), "digitalvideo");
  // The palette commands of 8-bit displays answer success and change nothing.
  Send("realize NewAVI normal wait");
  Send("realize NewAVI background wait");
  Send("configure NewAVI");
  EXPECT_EQ(Send("status NewAVI palette handle"), "0");
  EXPECT_EQ(Send("sysinfo digitalvideo quantity wait"), "1");
  EXPECT_EQ(Send("sysinfo digitalvideo quantity open"), "1");
  EXPECT_EQ(Send("sysinfo digitalvideo name 1 open"), "NewAVI");
}

TEST_F(VideoDeviceTest, PlaysIntoItsWindowAtTheDestination) {
  RecordingSurface surface;
  const std::string h = std::to_string(surface.handle);
  Send("window NewAVI handle " + h + " wait");
  EXPECT_EQ(Send("where NewAVI destination max wait"), "0 0 262 224");
  Send("put NewAVI destination at 2 2 258 220 wait");
  EXPECT_EQ(Send("where NewAVI destination"), "2 2 258 220");
  const auto start = Clock::now();
  // Both ends count, so 100 to 124 is 25 frames, about one second. With wait the command returns
  // after playing, and the time bounds leave room for timer error and a slow machine.
  Send("play NewAVI window from 100 to 124 wait");
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(took, 0.7) << "25 frames at 25 a second";
  EXPECT_LT(took, 6.0);
  EXPECT_EQ(Send("status NewAVI mode"), "stopped");
  EXPECT_EQ(Send("status NewAVI position"), "124");
  const auto frames = surface.Take();
  // Ten of the 25 frames are enough, so a slow machine may drop some. The first and last must
  // still be exact, and the numbers must rise without repeats.
  ASSERT_GE(frames.size(), 10u);
  EXPECT_EQ(frames.front()->number, 100);
  EXPECT_EQ(frames.back()->number, 124);
  for (size_t i = 1; i < frames.size(); ++i)
    EXPECT_GT(frames[i]->number, frames[i - 1]->number);
  // Frames arrive already scaled to the destination's size, not at the clip's 320 by 240.
  EXPECT_EQ(frames.back()->width, 258);
  EXPECT_EQ(frames.back()->height, 220);
  EXPECT_EQ(surface.LastPlace().x, 2);
  EXPECT_NE(frames.front()->pixels, frames.back()->pixels) << "the test pattern moves";
}

TEST_F(VideoDeviceTest, PlayWithoutWaitReturnsAndStops) {
  RecordingSurface surface;
  Send("window NewAVI handle " + std::to_string(surface.handle));
  const auto start = Clock::now();
  Send("play NewAVI from 0");
  // The clip lasts 5 s, so returning within 1.5 s shows that play did not wait for the end.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
  EXPECT_EQ(Send("status NewAVI mode"), "playing");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Send("pause NewAVI");
  EXPECT_EQ(Send("status NewAVI mode"), "paused");
  const std::string at = Send("status NewAVI position");
  // 400 ms at 25 frames a second is about 10 frames. The range 2 to 39 allows for a slow start and
  // a late wake-up.
  EXPECT_GE(std::stoi(at), 2);
  EXPECT_LT(std::stoi(at), 40);
  // Playing again goes on from there.
  Send("play NewAVI");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Send("stop NewAVI");
  // Must be past the paused position. A play that wrongly began again at 0 would reach only about
  // frame 5 in 200 ms.
  EXPECT_GT(std::stoi(Send("status NewAVI position")), std::stoi(at));
  // A closed device ends its player at once.
  Send("play NewAVI from 0");
  const auto closing = Clock::now();
  Send("close NewAVI");
  // Nearly 5 s of the clip are left, so a close that waited for the end would exceed this bound.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 1.5);
}

TEST_F(VideoDeviceTest, SeeksStepsAndRedraws) {
  RecordingSurface surface;
  Send("window NewAVI handle " + std::to_string(surface.handle));
  // The cases run in order on one device, and a step counts from the position the case before it
  // left: 50, 51, 54, 53. Stepping by -60 from 53 stops at 0, and a step at the last frame, 124,
  // stays there.
  struct Case {
    const char *command;
    int64_t position;
  } cases[] = {
      {"seek NewAVI to 50", 50},  {"step NewAVI", 51},          {"step NewAVI by 3", 54},
      {"step NewAVI reverse", 53}, {"step NewAVI by -60", 0},    {"seek NewAVI to end", 124},
      {"step NewAVI", 124},        {"seek NewAVI to start", 0}, {"cue NewAVI to 7 wait", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    Send(c.command);
    EXPECT_EQ(Send("status NewAVI position"), std::to_string(c.position));
    // The position alone is not enough: the frame must have reached the surface by the time the
    // command returns, even without wait.
    const auto last = surface.Last();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->number, c.position);
  }
  Send("seek NewAVI to 20");
  const auto twenty = surface.Last();
  Send("seek NewAVI to 90");
  const auto ninety = surface.Last();
  EXPECT_NE(twenty->pixels, ninety->pixels);
  // Update draws the current frame again, also into another surface.
  RecordingSurface other;
  // The hdc parameter takes a surface handle here. This surface was never set as the device's
  // window, so a frame in it can come only from this update.
  Send("update NewAVI hdc " + std::to_string(other.handle) + " wait");
  ASSERT_NE(other.Last(), nullptr);
  EXPECT_EQ(other.Last()->pixels, ninety->pixels);
  // Frames count from 0, so a length of 125 makes 124 the last valid target.
  Send("seek NewAVI to 125", kOutOfRange);
  Send("seek NewAVI to", kMissingParameter);
  Send("seek NewAVI to x", kBadInteger);
}

TEST_F(VideoDeviceTest, RefusesWhatItCannotDo) {
  // SetUp has already opened a device under this alias, and a second open must not replace it.
  Send("open \"" + Clip() + "\" type AVIVideo alias NewAVI wait", kDeviceOpen);
  Send("window NewAVI handle 99999", kInvalidDeviceId);
  // A destination with zero width is refused.
  Send("put NewAVI destination at 0 0 0 10", kOutOfRange);
  Send("play NewAVI from 200", kOutOfRange);
  Send("record NewAVI", kUnrecognizedCommand);
  // Without a default window the device has nowhere of its own to play.
  SetDefaultVideoWindow(nullptr);
  Send("window NewAVI handle default", kUnsupportedFunction);
  RecordingSurface own;
  int asked = 0;
  // The callback receives the clip's size and returns the handle of the surface to play into. It
  // holds references to locals, so it is removed before the test ends.
  SetDefaultVideoWindow([&](int w, int h) {
    ++asked;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    return own.handle;
  });
  Send("window NewAVI handle default");
  Send("seek NewAVI to 3");
  // The callback runs once, for the window command; the seek draws into the surface already
  // chosen.
  EXPECT_EQ(asked, 1);
  EXPECT_NE(own.Last(), nullptr);
  SetDefaultVideoWindow(nullptr);
}

// What no decoder can play answers with an error at once, never a hang.
TEST(VideoDeviceErrors, FilesItCannotPlay) {
  const fs::path dir = fs::temp_directory_path() / ("zev-video-bad-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path clip = dir / "good.avi";
  ZEV_REQUIRE_CLIP(clip);
  // The same clip with its pictures' codec renamed to one nobody knows.
  std::ifstream in(clip, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The new code has the same length, so the sizes and offsets stored in the file still hold.
  // Replaced bytes no longer match, so searching again from the same place moves on.
  for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
    bytes.replace(at, 4, "ZZZZ");
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is opened below.
  std::ofstream(dir / "unknown.avi", std::ios::binary) << bytes;
  std::ofstream(dir / "text.avi") << "not a clip at all\n";
  struct Case {
    std::string file;
    uint32_t error;
  } cases[] = {{(dir / "missing.avi").string(), kFileNotFound},
               {(dir / "text.avi").string(), kInvalidFile},
               {(dir / "unknown.avi").string(), kInvalidFile}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const auto start = Clock::now();
    std::string reply;
    EXPECT_EQ(SendString("open \"" + c.file + "\" type AVIVideo alias NewAVI wait", reply), c.error);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    EXPECT_FALSE(GetErrorString(c.error).empty());
    // A failed open must leave no device behind, which also frees the alias for the next case.
    EXPECT_EQ(SendString("status NewAVI mode", reply), kInvalidDeviceName);
  }
  // The device alone opens (the program's probe for a video device).
  std::string reply;
  EXPECT_EQ(SendString("open digitalvideo wait", reply), kOk);
  EXPECT_EQ(SendString("close digitalvideo wait", reply), kOk);
  fs::remove_all(dir);
}

TEST(VideoDeviceErrors, GrabsAThumbnailFrame) {
  const fs::path dir = fs::temp_directory_path() / ("zev-video-grab-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path clip = dir / "wide.mp4";
  ZEV_REQUIRE_CLIP(clip, "640x360", 2, 30, "-c:v libx264 -pix_fmt yuv420p -c:a aac");
  VideoFrame frame;
  ASSERT_EQ(GrabVideoFrame(clip.string(), 10, 160, 160, frame), kOk);
  // The 640 by 360 picture is fitted into 160 by 160 with its shape kept: 160 / 640 = 0.25, and
  // 360 * 0.25 = 90.
  EXPECT_EQ(frame.width, 160);
  EXPECT_EQ(frame.height, 90);
  EXPECT_EQ(frame.number, 10);
  EXPECT_EQ(GrabVideoFrame((dir / "none.mp4").string(), 0, 160, 160, frame), kFileNotFound);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zev::mci
