// Test helpers for sound: a private PulseAudio server with a null sink (its
// monitor is the default source, so what is played is what is recorded), a
// generated tone and the measurement of a recording's dominant frequency.
#ifndef ZEV_MCI_TEST_SOUND_H
#define ZEV_MCI_TEST_SOUND_H

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zev/mci/mci.h"
#include "zev/mci/riff_wave.h"

namespace zev::mci::testing {

// True when the tests run in continuous integration, where a sound server
// that cannot be started is a failure, not a reason to skip.
inline bool InCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// A PulseAudio server of the test's own: runtime, home and socket under a
// temporary directory, a null sink "zevtest" as default sink and its monitor
// as default source. PULSE_SERVER points at it while it lives.
class PrivatePulseServer {
public:
  PrivatePulseServer() {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("zev-pulse-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "home");
    socket_ = (dir_ / "run" / "native").string();
    const std::string script = (dir_ / "zevtest.pa").string();
    {
      std::ofstream pa(script);
      pa << "load-module module-null-sink sink_name=zevtest rate=22050 channels=1\n"
         << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n"
         << "set-default-sink zevtest\n"
         << "set-default-source zevtest.monitor\n";
    }
    const std::string log = (dir_ / "server.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("HOME", (dir_ / "home").c_str(), 1);
      ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
      ::setenv("PULSE_RUNTIME_PATH", (dir_ / "run").c_str(), 1);
      ::unsetenv("PULSE_SERVER");
      std::FILE *out = std::freopen(log.c_str(), "w", stderr);
      (void)out;
      const std::string file = "--file=" + script;
      ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
               "--system=false", "--use-pid-file=false", "--disable-shm=true", "--log-target=stderr",
               file.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) {
      error_ = "fork failed";
      return;
    }
    // Ready once the socket is there (the server makes it last).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "pulseaudio exited at start (" +
                 std::string(WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "not installed" : "see " + log) + ")";
        return;
      }
      if (fs::exists(socket_, ec)) {
        ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
        keepSinkRunning();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    error_ = "pulseaudio made no socket within 5 s (see " + log + ")";
  }
  ~PrivatePulseServer() {
    ::unsetenv("PULSE_SERVER");
    if (feeder_ > 0) {
      ::kill(feeder_, SIGTERM);
      int status = 0;
      ::waitpid(feeder_, &status, 0);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PrivatePulseServer(const PrivatePulseServer &) = delete;
  PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

  bool Running() const { return error_.empty(); }
  // Why the server is not running.
  const std::string &Error() const { return error_; }

private:
  // The null sink renders in blocks of its requested latency and, when
  // idle, of two seconds, so its monitor would deliver nothing for up to
  // two seconds after each change. A silent low-latency stream keeps it
  // rendering in small blocks for the whole test; the server is ready once
  // a recording from the monitor grows.
  void keepSinkRunning() {
    feeder_ = ::fork();
    if (feeder_ == 0) {
      std::FILE *out = std::freopen("/dev/null", "w", stderr);
      (void)out;
      ::execlp("pacat", "pacat", "--raw", "--latency-msec=20", "--rate=22050", "--channels=1", "--format=s16le",
               "/dev/zero", static_cast<char *>(nullptr));
      ::_exit(127);
    }
    std::string reply;
    if (SendString("open new type waveaudio alias ZevTestWarmUp wait", reply) != kOk ||
        SendString("record ZevTestWarmUp", reply) != kOk) {
      error_ = "the private server does not record";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      SendString("status ZevTestWarmUp length", reply);
      if (reply != "0")
        break;
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "the null sink's monitor delivers nothing";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    SendString("close ZevTestWarmUp wait", reply);
  }

  std::filesystem::path dir_;
  pid_t feeder_ = -1;
  std::string socket_;
  std::string error_;
  pid_t pid_ = -1;
};

// A RIFF wave file with a sine tone (mono, 16-bit).
inline std::vector<uint8_t> ToneWave(double hz, double seconds, uint32_t rate = 22050) {
  std::vector<uint8_t> samples;
  const size_t n = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * M_PI * hz * double(i) / rate)));
    samples.push_back(static_cast<uint8_t>(v & 0xff));
    samples.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
  }
  WaveFormat format;
  format.rate = rate;
  return WriteWave(format, samples);
}

// The first channel of a 16-bit wave as numbers.
inline std::vector<double> Channel0(const Wave &wave) {
  std::vector<double> out;
  const uint32_t frame = wave.format.BytesPerFrame();
  for (size_t at = 0; at + frame <= wave.samples.size(); at += frame)
    out.push_back(static_cast<int16_t>(wave.samples[at] | (wave.samples[at + 1] << 8)));
  return out;
}

// Energy of `samples` at `hz` (Goertzel).
inline double Power(const std::vector<double> &samples, double hz, double rate) {
  const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  for (double x : samples) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The frequency between 100 and 2000 Hz with the most energy, to 0.1 Hz,
// measured over at most one second from the middle of the wave.
inline double DominantFrequency(const Wave &wave) {
  std::vector<double> x = Channel0(wave);
  const size_t keep = wave.format.rate;
  if (x.size() > keep)
    x = std::vector<double>(x.begin() + (x.size() - keep) / 2, x.begin() + (x.size() - keep) / 2 + keep);
  double best = 0, bestPower = -1;
  for (double hz = 100; hz <= 2000; hz += 1) {
    const double p = Power(x, hz, wave.format.rate);
    if (p > bestPower)
      bestPower = p, best = hz;
  }
  const double coarse = best;
  for (double hz = coarse - 1; hz <= coarse + 1; hz += 0.1) {
    const double p = Power(x, hz, wave.format.rate);
    if (p > bestPower)
      bestPower = p, best = hz;
  }
  return best;
}

inline double Seconds(const Wave &wave) {
  return double(wave.samples.size()) / wave.format.BytesPerFrame() / wave.format.rate;
}

}  // namespace zev::mci::testing

#endif  // ZEV_MCI_TEST_SOUND_H
