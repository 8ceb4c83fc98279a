// Test helper for clips: video files written by FFmpeg's command-line tool
// (test pattern pictures and a sine tone), made in the test's set-up.
#ifndef ZEV_MCI_TEST_CLIP_H
#define ZEV_MCI_TEST_CLIP_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zev/mci/test_sound.h"

namespace zev::mci::testing {

// Writes `path` with ffmpeg: `seconds` of the test pattern at `size`
// ("320x240") and `rate` frames a second, a 440 Hz tone as its sound, coded
// by `codecArgs` (the container follows the file's extension). Returns an
// empty string on success, else why not (ffmpeg missing or failing).
inline std::string MakeClip(const std::filesystem::path &path, const std::string &size = "320x240",
                            int seconds = 5, int rate = 25, const std::string &codecArgs = "-c:v mpeg4 -q:v 4 -c:a pcm_s16le") {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
    return "the ffmpeg command-line tool is not installed (Debian package ffmpeg)";
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + size + ":rate=" +
                              std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                              " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) + " " + codecArgs +
                              " -shortest '" + path.string() + "'";
  if (std::system(command.c_str()) != 0 || !std::filesystem::exists(path))
    return "ffmpeg could not write " + path.string();
  return {};
}

// A small clip (64 x 48, one second at 10 frames a second, with sound),
// made once per test program under the temporary directory and removed at
// its end. Empty, with the reason in `why`, when it cannot be made.
inline std::vector<uint8_t> SmallClipBytes(std::string &why) {
  struct Made {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zev-small-clip-" + std::to_string(::getpid()) + ".avi");
    std::string reason = MakeClip(path, "64x48", 1, 10);
    std::vector<uint8_t> bytes;
    Made() {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (reason.empty() && bytes.empty())
        reason = "the clip could not be read back";
    }
    ~Made() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  };
  static const Made made;
  why = made.reason;
  return made.bytes;
}

}  // namespace zev::mci::testing

// Declares `bytes` with the small clip's bytes; without the ffmpeg tool the
// test fails in CI and skips elsewhere.
#define ZEV_REQUIRE_SMALL_CLIP(bytes)                                     \
  std::string bytes##_why;                                                \
  const std::vector<uint8_t> bytes = ::zev::mci::testing::SmallClipBytes(bytes##_why); \
  do {                                                                    \
    if (bytes.empty()) {                                                  \
      if (::zev::mci::testing::InCi())                                    \
        FAIL() << bytes##_why;                                            \
      GTEST_SKIP() << bytes##_why;                                        \
    }                                                                     \
  } while (0)

// In CI a clip that cannot be made fails the test; elsewhere it skips.
#define ZEV_REQUIRE_CLIP(path, ...)                                              \
  do {                                                                           \
    const std::string why_ = ::zev::mci::testing::MakeClip(path, ##__VA_ARGS__); \
    if (!why_.empty()) {                                                         \
      if (::zev::mci::testing::InCi())                                           \
        FAIL() << why_;                                                          \
      GTEST_SKIP() << why_;                                                      \
    }                                                                            \
  } while (0)

#endif  // ZEV_MCI_TEST_CLIP_H
