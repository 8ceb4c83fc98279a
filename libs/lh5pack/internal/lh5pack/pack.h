// The packing engine behind AR_COMPRESS, over abstract input and output so
// that tests, benchmarks and fuzz targets can pack bytes held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lh5common/crc16.h"

namespace lh5pack {

// Source bytes. read() returns the number delivered (0 at the end);
// rewind() starts over from the first byte.
class InputStream {
public:
  virtual ~InputStream() = default;
  virtual size_t read(uint8_t *dst, size_t n) = 0;
  virtual bool rewind() = 0;
};

// The packed file. Writes go at the current position; seek() moves it to an
// absolute offset; end() is the size written so far. A false result from any
// of them is an error of the stream; file streams also remember it, so the
// caller checks the stream once at the end.
class OutputStream {
public:
  virtual ~OutputStream() = default;
  virtual bool write(const uint8_t *src, size_t n) = 0;
  virtual bool seek(uint64_t offset) = 0;
  virtual uint64_t end() const = 0;
  // Drops everything after `offset`.
  virtual bool truncate(uint64_t offset) = 0;
};

// Receives the messages the user would see (caption "AR Error").
class Reporter {
public:
  virtual ~Reporter() = default;
  virtual void message(std::string_view text) = 0;
};

inline constexpr const char *kCaption = "AR Error";

struct Options {
  // Yields after every `yieldInterval` input positions unless noYield.
  bool noYield = true;
  uint32_t yieldInterval = 1;
  // Called at each yield (YIELDTHREAD); kYieldEnd asks the packer to stop.
  uint16_t (*yield)(void) = nullptr;
  // Called at every 8th yield with the yield count modulo 65536.
  void (*update)(uint16_t) = nullptr;
  // Memory for the window, the tables and the code buffer; null = malloc.
  // Must return memory that std::free releases, or null.
  void *(*allocate)(size_t bytes) = nullptr;
};

// Result of YIELDTHREAD that asks the caller to end.
inline constexpr uint16_t kYieldEnd = 1;

enum class PackStatus {
  Done,         // the member was written (header and data)
  OutOfMemory,  // "Out of memory." was shown; the member is incomplete
  Ended,        // a yield asked to end; the member is incomplete
};

struct MemberInfo {
  bool stored = false;
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint16_t crc = 0;
};

// The member name as it is stored: at most 230 bytes (the header size is one
// byte), keeping the end of a longer name, cut on a UTF-8 character boundary.
std::string storedName(std::string_view name);

// Writes one member (header and data, no end marker) at the output's current
// position, reading the whole input.
PackStatus packMember(std::string_view name, InputStream &in, OutputStream &out,
                      const Options &options, Reporter &report, MemberInfo *info = nullptr);

// Packs the file `sourceName` into a new file `packedName` exactly as
// AR_COMPRESS does and returns its result (LH5PACK_*). When a yield asked to
// end, every resource of the call is released, no packed file is left and
// `ended` is set: the caller then ends the thread.
// `memberName` (null: the source's name) is the name the member records.
int16_t packFile(const char *packedName, const char *sourceName, const Options &options,
                 Reporter &report, bool &ended, const char *memberName = nullptr);

// CRC-16 of LHA files (shared with the other codec).
using lh5::crc16;

// The complete packed file (member and end marker) for `data`, or an empty
// vector when packing did not complete.
std::vector<uint8_t> packMemory(std::span<const uint8_t> data, std::string_view name,
                                const Options &options = {}, MemberInfo *info = nullptr,
                                std::vector<std::string> *messages = nullptr);

}  // namespace lh5pack
