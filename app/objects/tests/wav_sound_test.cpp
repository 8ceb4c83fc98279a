// The sound object against a real PulseAudio server with a null sink: a
// tone played into the sink is recorded from its monitor in two takes,
// saved into the scratch directory, stored with each storage method, loaded,
// played back and recorded again; both recordings hold the tone.
#include <zev/objects/wav_obj.h>

#include <zev/host.h>
#include <zev/mci/mci.h>
#include <zev/mci/riff_wave.h>
#include <zev/mci/test_sound.h>
#include <zev/store/stream.h>

#include <chrono>
#include <memory>
#include <thread>

#include "media_test_util.h"

namespace {

using namespace std::chrono_literals;
using zev::TMemStream;
using zev::TWavObj;
namespace mci = zev::mci;
using Clock = std::chrono::steady_clock;

std::unique_ptr<mci::testing::PrivatePulseServer> server;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

mci::Wave WaveOf(const TWavObj &w) {
  std::vector<uint8_t> bytes;
  if (w.RiffHandle != 0) {
    auto *p = static_cast<uint8_t *>(zev_mem_lock(w.RiffHandle));
    bytes.assign(p, p + w.RiffSize);
    zev_mem_unlock(w.RiffHandle);
  }
  auto wave = mci::ParseWave(bytes);
  EXPECT_TRUE(wave) << "the sound holds no wave file";
  return wave.value_or(mci::Wave{});
}

class WavSoundTest : public mediatest::MediaTest {
protected:
  static void SetUpTestSuite() { server = std::make_unique<mci::testing::PrivatePulseServer>(); }
  static void TearDownTestSuite() {
    mci::StopSound();
    server.reset();
  }
  void SetUp() override {
    MediaTest::SetUp();
    if (!server->Running()) {
      if (mci::testing::InCi())
        FAIL() << "no PulseAudio server could be started for the sound tests: " << server->Error();
      GTEST_SKIP() << "no PulseAudio server could be started: " << server->Error();
    }
  }
};

TEST_F(WavSoundTest, RecordsStoresAndPlaysATone) {
  ASSERT_TRUE(mci::PlaySound(mci::testing::ToneWave(440, 3.0), false));
  std::this_thread::sleep_for(200ms);

  // Two takes without saving in between: the second is appended.
  TWavObj w;
  auto start = Clock::now();
  ASSERT_TRUE(w.StartRecording());
  EXPECT_TRUE(w.DeviceOpen && w.CanRecord && w.CanPlay);
  EXPECT_TRUE(w.IsRecorded());
  std::this_thread::sleep_for(700ms);
  w.Stop();
  double recorded = SecondsSince(start);
  ASSERT_TRUE(w.StartRecording());
  start = Clock::now();
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(w.SaveRecording());
  recorded += SecondsSince(start);
  EXPECT_EQ(w.Recording, 0);
  mci::StopSound();

  // The recorder's file is in the scratch directory, not the current one.
  EXPECT_EQ(TWavObj::RecordingPath(), Scratch("ZevObj.wav"));
  EXPECT_TRUE(std::filesystem::exists(Scratch("ZevObj.wav")));
  EXPECT_FALSE(std::filesystem::exists("ZevObj.wav"));
  const mci::Wave first = WaveOf(w);
  EXPECT_EQ(w.RiffSize, static_cast<int32_t>(std::filesystem::file_size(Scratch("ZevObj.wav"))));
  EXPECT_NEAR(mci::testing::Seconds(first), recorded, recorded * 0.1);
  EXPECT_NEAR(mci::testing::DominantFrequency(first), 440.0, 5.0);
  const std::vector<uint8_t> wave = mediatest::ReadAll(Scratch("ZevObj.wav"));

  for (uint8_t method : {uint8_t{2}, uint8_t{3}, uint8_t{4}, uint8_t{5}}) {
    SCOPED_TRACE(int{method});
    TWavObj source;
    ASSERT_TRUE(source.SetWaveBytes(wave));
    ASSERT_TRUE(source.AccuCompWav(true, method));
    TMemStream stream;
    source.Store(stream);
    TMemStream in(stream.Bytes());
    auto loaded = TWavObj::Load(in, false);
    ASSERT_FALSE(loaded->Damaged());
    ASSERT_TRUE(loaded->AccuCompWav(false, method));
    ASSERT_EQ(loaded->RawSize(), static_cast<int32_t>(wave.size()));
    EXPECT_EQ(WaveOf(*loaded).samples, first.samples);
    // The reopened sound played into the sink and recorded once more.
    loaded->Play(false);
    TWavObj again;
    const auto againStart = Clock::now();
    ASSERT_TRUE(again.StartRecording());
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(again.SaveRecording());
    const double took = SecondsSince(againStart);
    const mci::Wave second = WaveOf(again);
    EXPECT_NEAR(mci::testing::Seconds(second), took, took * 0.1);
    EXPECT_NEAR(mci::testing::DominantFrequency(second), 440.0, 5.0);
  }
  mci::StopSound();
  EXPECT_TRUE(Boxes().empty()) << ::testing::PrintToString(Boxes());
}

}  // namespace
