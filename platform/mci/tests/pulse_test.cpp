// The wave device against a real PulseAudio server with a null sink: a tone
// played into the sink is recorded from its monitor, saved, read back and
// measured; recording again appends; a saved wave plays through another
// program's recorder and back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "zev/mci/mci.h"
#include "zev/mci/test_clip.h"
#include "zev/mci/riff_wave.h"
#include "zev/mci/test_sound.h"

namespace zev::mci {
namespace {

using namespace std::chrono_literals;
using testing::PrivatePulseServer;

// One server serves the whole suite, so a sound left playing by one test would be heard in the
// next one's recording.
std::unique_ptr<PrivatePulseServer> server;

// Starts the server once and checks before each test that it is up. The static helpers send
// commands, name temporary files and read saved waves back.
class MciPulse : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server = std::make_unique<PrivatePulseServer>(); }
  static void TearDownTestSuite() {
    std::string reply;
    // Devices and sounds are ended while the server still runs, because their streams are
    // connected to it.
    SendString("close all", reply);
    StopSound();
    server.reset();
  }
  void SetUp() override {
    // The server's constructor keeps a failed start as an error text instead of throwing, so it is
    // looked at here. A failure or a skip in SetUp keeps the test body from running.
    if (!server->Running()) {
      if (testing::InCi())
        FAIL() << "no PulseAudio server could be started for the sound tests: " << server->Error();
      GTEST_SKIP() << "no PulseAudio server could be started: " << server->Error();
    }
  }
  static uint32_t Send(const std::string &command, std::string *reply = nullptr) {
    std::string r;
    const uint32_t e = SendString(command, r);
    if (reply)
      *reply = r;
    return e;
  }
  static std::string Path(const char *name) {
    // The process id in front keeps test programs running side by side from sharing files.
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + name)).string();
  }
  static Wave ReadWave(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto wave = ParseWave(bytes);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a bad file marks the test
    // as failed and the caller goes on with an empty wave.
    EXPECT_TRUE(wave) << path;
    return wave.value_or(Wave{});
  }
};

// Records two takes of different tones into one device and checks the mode, length, saved file and
// pitch after each, then the edges of seeking and playing.
TEST_F(MciPulse, RecordsAToneFromTheSinkMonitor) {
  std::string reply;
  // Also shows that no earlier test left this alias open.
  ASSERT_EQ(Send("close NewWav wait"), kInvalidDeviceName);
  ASSERT_EQ(Send("open new type waveaudio alias NewWav wait"), kOk);
  // Aliases are compared ignoring case, so this name is already taken.
  EXPECT_EQ(Send("open new type waveaudio alias NEWWAV wait"), kDeviceOpen);
  ASSERT_EQ(Send("capability NewWAV can record", &reply), kOk);
  EXPECT_EQ(reply, "true");
  ASSERT_EQ(Send("capability NewWAV can play", &reply), kOk);
  EXPECT_EQ(reply, "true");
  ASSERT_EQ(Send("status NewWAV mode wait", &reply), kOk);
  EXPECT_EQ(reply, "stopped");

  // The tone lasts longer than the recording, so all of it holds the tone.
  ASSERT_TRUE(PlaySound(testing::ToneWave(440, 3.0), false));
  // Gives the tone time to reach the sink, so that the take does not begin with silence.
  std::this_thread::sleep_for(200ms);
  // The clock runs from before the seek until after the stop, so it includes the time the commands
  // take; the 10 % tolerance below, about 0.15 s here, covers that.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("seek NewWAV to end"), kOk);
  ASSERT_EQ(Send("record NewWAV"), kOk);
  ASSERT_EQ(Send("status NewWAV mode wait", &reply), kOk);
  EXPECT_EQ(reply, "recording");
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(Send("stop NewWAV wait"), kOk);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(Send("status NewWAV mode wait", &reply), kOk);
  EXPECT_EQ(reply, "stopped");
  ASSERT_EQ(Send("status NewWAV length wait", &reply), kOk);
  const double length = std::stod(reply) / 1000.0;
  EXPECT_NEAR(length, took, took * 0.1);

  const std::string path = Path("rec one.wav");
  ASSERT_EQ(Send("save NewWAV \"" + path + "\" wait"), kOk);
  const Wave first = ReadWave(path);
  // The status length is cut to whole milliseconds, so it can differ slightly from the length
  // worked out from the file.
  EXPECT_NEAR(testing::Seconds(first), length, 0.01);
  EXPECT_NEAR(testing::DominantFrequency(first), 440.0, 5.0);

  // A second take after "seek to end" is appended to the first.
  ASSERT_TRUE(PlaySound(testing::ToneWave(660, 2.0), false));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(Send("seek NewWAV to end"), kOk);
  const auto secondStart = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("record NewWAV"), kOk);
  std::this_thread::sleep_for(800ms);
  ASSERT_EQ(Send("stop NewWAV wait"), kOk);
  const double tookSecond = std::chrono::duration<double>(std::chrono::steady_clock::now() - secondStart).count();
  ASSERT_EQ(Send("save NewWAV \"" + path + "\" wait"), kOk);
  const Wave both = ReadWave(path);
  ASSERT_GT(both.samples.size(), first.samples.size());
  // Comparing byte for byte shows that the second take overwrote nothing of the first.
  EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), both.samples.begin()));
  Wave second = both;
  // Cut off the first take, because DominantFrequency measures only the middle second of a longer
  // wave and would otherwise hear both tones.
  second.samples.erase(second.samples.begin(), second.samples.begin() + static_cast<long>(first.samples.size()));
  EXPECT_NEAR(testing::Seconds(second), tookSecond, tookSecond * 0.1);
  // The 3 s tone of 440 Hz is not over by now. If PlaySound let it run on, both tones would be in
  // this take at equal strength.
  EXPECT_NEAR(testing::DominantFrequency(second), 660.0, 5.0);
  StopSound();

  // Half a second is a whole number of frames at any even rate, so it reads back exactly despite
  // the rounding down in both directions.
  ASSERT_EQ(Send("seek NewWAV to 500"), kOk);
  ASSERT_EQ(Send("status NewWAV position", &reply), kOk);
  EXPECT_EQ(reply, "500");
  // A position past the end (however far) is the end.
  ASSERT_EQ(Send("seek NewWAV to 99999999999999999"), kOk);
  std::string end;
  ASSERT_EQ(Send("status NewWAV position", &reply), kOk);
  ASSERT_EQ(Send("status NewWAV length", &end), kOk);
  // The time fits in 64 bits but would overflow once multiplied by the rate; bytesAt compares it
  // with the length before multiplying.
  EXPECT_EQ(reply, end);
  // Refused before it reaches the device, whose own Seek would take a negative time as the start.
  EXPECT_EQ(Send("seek NewWAV to -5"), kBadInteger);
  // An end before the start is turned down before a stream is opened.
  EXPECT_EQ(Send("play NewWAV from 200 to 100"), kOutOfRange);
  ASSERT_EQ(Send("close NewWav wait"), kOk);
  std::filesystem::remove(path);
}

TEST_F(MciPulse, PlaysWhatItRecordedAndPlaysWithWait) {
  // A recording of a tone, played back with "play ... wait" while another
  // device records it again.
  const std::string tone = Path("tone.wav");
  {
    const auto bytes = testing::ToneWave(523, 1.0);
    std::ofstream(tone, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(Send("open \"" + tone + "\" type waveaudio alias Tone wait"), kOk);
  std::string reply;
  ASSERT_EQ(Send("status Tone length", &reply), kOk);
  // One second at 22050 Hz is 22050 frames, and 22050 * 1000 / 22050 is exactly 1000.
  EXPECT_EQ(reply, "1000");
  ASSERT_EQ(Send("open new type waveaudio alias Again wait"), kOk);
  // Started first, because the play below blocks this thread until it is done.
  ASSERT_EQ(Send("record Again"), kOk);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("play Tone from 0 wait"), kOk);
  const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Only a lower bound: a play that returned without waiting would take far less than the tone's
  // one second.
  EXPECT_GT(played, 0.9);
  ASSERT_EQ(Send("status Tone mode", &reply), kOk);
  // No pause is needed, as the worker sets Stopped before it wakes the waiting play.
  EXPECT_EQ(reply, "stopped");
  ASSERT_EQ(Send("stop Again wait"), kOk);
  const std::string again = Path("again.wav");
  ASSERT_EQ(Send("save Again " + again + " wait"), kOk);
  EXPECT_NEAR(testing::DominantFrequency(ReadWave(again)), 523.0, 5.0);
  EXPECT_EQ(Send("close Tone"), kOk);
  EXPECT_EQ(Send("close Again"), kOk);

  // sndPlaySound with wait returns once the sound has been played.
  const auto syncStart = std::chrono::steady_clock::now();
  EXPECT_TRUE(PlaySoundFile(tone, true));
  EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count(), 0.9);
  std::filesystem::remove(tone);
  std::filesystem::remove(again);
}

// A clip's sound plays to the sink while its pictures play: the clip's
// 440 Hz tone is recorded from the monitor.
TEST_F(MciPulse, AClipsSoundPlaysWithItsPictures) {
  const std::string clip = Path("tone clip.mkv");
  // Three seconds outlast the 0.3 s head start and the 1.5 s recording, so the stop below meets a
  // clip that is still playing. The macro leaves the test here if the clip cannot be made.
  ZEV_REQUIRE_CLIP(clip, "160x120", 3, 25, "-c:v mpeg4 -c:a flac");
  std::string reply;
  ASSERT_EQ(Send("open \"" + clip + "\" type AVIVideo alias NewAVI wait"), kOk);
  ASSERT_EQ(Send("open new type waveaudio alias NewWav wait"), kOk);
  ASSERT_EQ(Send("play NewAVI from 0"), kOk);
  std::this_thread::sleep_for(300ms);
  const auto recording = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("record NewWAV"), kOk);
  std::this_thread::sleep_for(1500ms);
  ASSERT_EQ(Send("stop NewWAV wait"), kOk);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording).count();
  // Stopping the pictures stops the sound at once.
  const auto stopping = std::chrono::steady_clock::now();
  ASSERT_EQ(Send("stop NewAVI"), kOk);
  // More than a second of the clip is left at this point, so a stop that let the sound play out
  // would exceed the limit.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count(), 0.5);
  const std::string path = Path("clip sound.wav");
  ASSERT_EQ(Send("save NewWAV \"" + path + "\" wait"), kOk);
  const Wave heard = ReadWave(path);
  EXPECT_NEAR(testing::Seconds(heard), took, took * 0.1);
  EXPECT_NEAR(testing::DominantFrequency(heard), 440.0, 5.0);
  ASSERT_EQ(Send("close NewWav wait"), kOk);
  ASSERT_EQ(Send("close NewAVI wait"), kOk);
  std::filesystem::remove(path);
  std::filesystem::remove(clip);
}

TEST_F(MciPulse, WavesOfOtherProgramsPlayAndRecord) {
  // parec writes the sink's monitor as a wave file (through libsndfile)
  // while our device plays a tone; our reader reads that file.
  const std::string theirs = Path("parec.wav");
  // timeout ends parec after 1.2 s, and the final & lets the tone and the recorder run together.
  const std::string command = "timeout 1.2 parec --file-format=wav --rate=22050 --channels=1 --format=s16le \"" +
                              theirs + "\" >/dev/null 2>&1 &";
  ASSERT_TRUE(PlaySound(testing::ToneWave(392, 2.0), false));
  // The shell returns 0 as soon as the job is in the background, so a missing parec shows only
  // when its file is read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Longer than the recorder's 1.2 s, so its file is finished before it is read, and shorter than
  // the 2 s tone, which therefore lasts throughout.
  std::this_thread::sleep_for(1600ms);
  StopSound();
  const Wave wave = ReadWave(theirs);
  // Well below 1.2 s, since parec's start and connection use up part of its time.
  EXPECT_GT(testing::Seconds(wave), 0.5);
  EXPECT_NEAR(testing::DominantFrequency(wave), 392.0, 5.0);
  std::filesystem::remove(theirs);
}

}  // namespace
}  // namespace zev::mci
