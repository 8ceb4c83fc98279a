// The RIFF wave reader and writer.
#include <gtest/gtest.h>

#include <cstring>

#include "zev/mci/riff_wave.h"

namespace zev::mci {
namespace {

std::vector<uint8_t> Samples(size_t n) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<uint8_t>(i * 7);
  return s;
}

TEST(RiffWave, WrittenWavesReadBack) {
  const WaveFormat formats[] = {{1, 22050, 16}, {2, 44100, 16}, {1, 8000, 8}, {2, 11025, 8}};
  for (const WaveFormat &f : formats) {
    SCOPED_TRACE(f.rate);
    const auto samples = Samples(f.BytesPerFrame() * 101);
    const auto bytes = WriteWave(f, samples);
    ASSERT_EQ(bytes.size(), 44 + samples.size() + (samples.size() & 1));
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    const auto wave = ParseWave(bytes);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format, f);
    EXPECT_EQ(wave->samples, samples);
  }
}

TEST(RiffWave, SkipsOtherChunksAndCutsShortData) {
  auto bytes = WriteWave({1, 22050, 16}, Samples(40));
  // A "LIST" chunk of odd length (padded) between "fmt " and "data".
  const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  bytes.insert(bytes.begin() + 36, std::begin(list), std::end(list));
  auto wave = ParseWave(bytes);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->samples.size(), 40u);
  // Truncated inside the data: what is there, in whole frames.
  bytes.resize(bytes.size() - 11);
  wave = ParseWave(bytes);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->samples.size(), 28u);
}

TEST(RiffWave, RejectsWhatIsNoPcmWave) {
  const auto good = WriteWave({1, 22050, 16}, Samples(8));
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});
  bad.emplace_back(good.begin(), good.begin() + 30);  // inside "fmt "
  auto v = good;
  v[20] = 2;  // not PCM
  bad.push_back(v);
  v = good;
  v[34] = 24;  // 24-bit samples
  bad.push_back(v);
  v = good;
  v[22] = 0;  // no channels
  bad.push_back(v);
  v = good;
  std::memcpy(v.data() + 8, "AVI ", 4);
  bad.push_back(v);
  v = good;
  v[16] = 0xff, v[17] = 0xff, v[18] = 0xff, v[19] = 0x7f;  // "fmt " longer than the file
  bad.push_back(v);
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(ParseWave(bad[i]));
  }
}

}  // namespace
}  // namespace zev::mci
