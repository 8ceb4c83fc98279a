// Helpers of the sound, video and OLE record tests: a private scratch and
// work directory, a headless UI that records message boxes, little-endian
// byte builders and whole-file reads and writes.
#ifndef ZEV_OBJECTS_MEDIA_TEST_UTIL_H
#define ZEV_OBJECTS_MEDIA_TEST_UTIL_H

#include <gtest/gtest.h>

#include <zev/support/ui_seam.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace mediatest {

// Scratch directory of its own (ZEVPIX_SCRATCH_DIR) and a work directory
// for source files, both removed afterwards; a ScriptedUi is installed.
class MediaTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zevmedia.XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    std::filesystem::create_directory(root_ / "scratch");
    std::filesystem::create_directory(root_ / "work");
    std::filesystem::permissions(root_ / "scratch", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    if (const char *before = std::getenv("ZEVPIX_SCRATCH_DIR"))
      before_ = before;
    ::setenv("ZEVPIX_SCRATCH_DIR", (root_ / "scratch").c_str(), 1);
    zev::InstallUi(&ui_);
  }
  void TearDown() override {
    zev::InstallUi(nullptr);
    // The scratch folder the test program was given comes back for the
    // tests that follow (they must never fall back on the user's own).
    if (before_)
      ::setenv("ZEVPIX_SCRATCH_DIR", before_->c_str(), 1);
    else
      ::unsetenv("ZEVPIX_SCRATCH_DIR");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Work(const std::string &name) const { return (root_ / "work" / name).string(); }
  std::string Scratch(const std::string &name) const { return (root_ / "scratch" / name).string(); }
  // Boxes shown so far as "caption | text".
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto &b : ui_.Boxes())
      out.push_back(b.caption + " | " + b.text);
    return out;
  }
  zev::ScriptedUi ui_;
  std::filesystem::path root_;
  std::optional<std::string> before_;
};

inline void PutLE(std::vector<uint8_t> &out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Bytes with some repetition (so that packing shrinks them) or none.
inline std::vector<uint8_t> Pattern(size_t size, bool compressible) {
  std::vector<uint8_t> v(size);
  uint32_t x = 0x12345678u + static_cast<uint32_t>(size);
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = compressible ? static_cast<uint8_t>("RIFF wave data "[i % 15] + (i / 4096))
                        : static_cast<uint8_t>(x >> 24);
  }
  return v;
}

inline std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The record a size pair and chunks give: sizes, count, then the bytes.
inline std::vector<uint8_t> ChunkedRecord(int32_t first, int32_t second, uint16_t count,
                                          const std::vector<uint8_t> &data) {
  std::vector<uint8_t> out;
  PutLE(out, static_cast<uint32_t>(first), 4);
  PutLE(out, static_cast<uint32_t>(second), 4);
  PutLE(out, count, 2);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace mediatest

#endif  // ZEV_OBJECTS_MEDIA_TEST_UTIL_H
