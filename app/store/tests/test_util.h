// Helpers shared by the store tests: a scratch directory, whole-file reads
// and writes, and small entry records made by code.
#ifndef ZEV_STORE_TEST_UTIL_H
#define ZEV_STORE_TEST_UTIL_H

#include <zev/store/bitmap_record.h>
#include <zev/store/stream.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace storetest {

class TempDir {
public:
  // A new directory in `parent` (the temporary directory unless given).
  explicit TempDir(const std::string &parent = {}) {
    const std::filesystem::path in = parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string tmpl = (in / "zevstore.XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An entry record under `key` with a note of `noteBytes` bytes and a payload
// of `payloadBytes` bytes (filled with a pattern derived from the key).
inline zev::TBitmapRecord MakeRecord(const std::string &key, size_t noteBytes = 0, int32_t payloadBytes = 0) {
  zev::TBitmapRecord r;
  r.imageName = key;
  r.fileName = "/pictures/" + key + ".bmp";
  r.note.assign(noteBytes, 'n');
  r.method = 2;
  r.payload.size = payloadBytes;
  r.payload.data.resize(static_cast<size_t>(payloadBytes));
  for (int32_t i = 0; i < payloadBytes; ++i)
    r.payload.data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + key.size());
  r.payload.present = true;
  return r;
}

// The bytes a record is stored as (type number included).
inline std::vector<uint8_t> RecordBytes(const zev::TBitmapRecord &r) {
  zev::TMemStream s;
  s.WriteU16(150);
  r.Store(s);
  return s.Bytes();
}

inline int32_t Le32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                              uint32_t(b[at + 3]) << 24);
}
inline int16_t Le16(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace storetest

#endif  // ZEV_STORE_TEST_UTIL_H
