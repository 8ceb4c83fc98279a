// With no sound server reachable the wave device does not open, playing
// fails, and nothing waits long for the missing server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "zev/mci/mci.h"
#include "zev/mci/riff_wave.h"

namespace zev::mci {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(MciNoServer, WaveDeviceDoesNotOpen) {
  // An address that never answers (reserved for documentation) and a socket
  // that does not exist: both give the error, within the time limit.
  for (const char *server : {"unix:/nonexistent/zevpix-no-server", "tcp:192.0.2.1:4713"}) {
    SCOPED_TRACE(server);
    ::setenv("PULSE_SERVER", server, 1);
    const auto start = Clock::now();
    std::string reply;
    const uint32_t error = SendString("open new type waveaudio alias NewWav wait", reply);
    EXPECT_EQ(error, kHardware);
    EXPECT_NE(GetErrorString(error).find("No sound server"), std::string::npos);
    EXPECT_EQ(SendString("open waveaudio wait", reply), kHardware);
    // Nothing opened: the commands on the alias name no device.
    EXPECT_EQ(SendString("capability NewWAV can record", reply), kInvalidDeviceName);
    EXPECT_EQ(SendString("record NewWAV", reply), kInvalidDeviceName);
    EXPECT_EQ(SendString("status NewWAV mode wait", reply), kInvalidDeviceName);
    EXPECT_LT(SecondsSince(start), 4.0) << "two opens, each may wait at most 1.5 s";
  }
  ::setenv("PULSE_SERVER", "unix:/nonexistent/zevpix-no-server", 1);
}

TEST(MciNoServer, PlayingFails) {
  WaveFormat format;
  const std::vector<uint8_t> silence(format.BytesPerSecond() / 10);
  const auto wave = WriteWave(format, silence);
  const auto start = Clock::now();
  EXPECT_FALSE(PlaySound(wave, true));
  EXPECT_FALSE(PlaySound(wave, false));
  EXPECT_FALSE(PlaySoundFile("/nonexistent/zevpix.wav", true));
  StopSound();
  EXPECT_LT(SecondsSince(start), 2.0);
}

}  // namespace
}  // namespace zev::mci
