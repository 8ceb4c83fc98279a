// With no sound server reachable the wave device does not open, playing
// fails, and nothing waits long for the missing server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A server that takes the connection and then never answers: the open
// gives up after its time limit instead of waiting for ever.
TEST(MciNoServer, SilentServerTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const std::string server = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  ::setenv("PULSE_SERVER", server.c_str(), 1);
  const auto start = Clock::now();
  std::string reply;
  EXPECT_EQ(SendString("open new type waveaudio alias NewWav wait", reply), kHardware);
  const double took = SecondsSince(start);
  EXPECT_GT(took, 1.0) << "the silent server was not waited for";
  EXPECT_LT(took, 2.0);
  ::close(listener);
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
