// Member reading and -lh5- decoding over abstract byte streams. This is the
// engine behind AR_DECOMPRESS, kept in an internal static library so that tests,
// benchmarks and fuzz targets can expand packed bytes held in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lh5common/crc16.h"

namespace lh5unpack {

// Where packed bytes come from. read() returns the number of bytes delivered
// (fewer than asked only at the end of the data or on an error).
class ByteSource {
public:
  virtual ~ByteSource() = default;
  virtual size_t read(uint8_t *dst, size_t n) = 0;
};

// Where expanded bytes go. write() returns the number of bytes taken.
class ByteSink {
public:
  virtual ~ByteSink() = default;
  virtual size_t write(const uint8_t *src, size_t n) = 0;
};

// Receives the messages the user would see (text and caption).
class Reporter {
public:
  virtual ~Reporter() = default;
  virtual void message(std::string_view text, std::string_view caption) = 0;
};

inline constexpr const char *kCaption = "AR Error";

// The fixed part of one level-1 member header, as read from the file.
struct MemberHeader {
  uint8_t size = 0;                  // H: header bytes after the checksum byte
  std::array<uint8_t, 255> bytes{};  // those H bytes
  uint32_t packedSize = 0;
  uint32_t unpackedSize = 0;
  uint16_t storedCrc = 0;
  std::string name;                  // stored member name
};

enum class HeaderStatus {
  Member,     // a complete header was read
  NoMember,   // the file ends, or holds the end marker, before any member
  Truncated,  // the header is cut short or too small for its fixed fields
};

// Reads one member header. Shows "Header sum error" when the checksum byte
// does not match (the header is used anyway).
HeaderStatus readMemberHeader(ByteSource &in, MemberHeader &header, Reporter &report);

enum class ExtractStatus {
  Written,        // all unpackedSize bytes were written (see crcMatched)
  UnknownMethod,  // "Unknown method:" was shown; nothing was written
  Damaged,        // "Bad table" or "Can't read": decoding stopped early
  WriteFailed,    // "Unable to write": the sink refused bytes; stopped
};

struct ExtractResult {
  ExtractStatus status = ExtractStatus::Written;
  uint64_t written = 0;
  bool crcMatched = false;
};

// Expands the member whose header was just read from `in` into `out`:
// checks the method, skips extension headers, decodes or copies the data and
// compares the CRC ("CRC error:" with the member name when it differs).
ExtractResult extractMember(ByteSource &in, const MemberHeader &header, ByteSink &out,
                            Reporter &report);

// CRC-16 of LHA files (shared with the other codec).
using lh5::crc16;

// Convenience for tests and fuzzing: expands the first member of `packed`.
struct MemoryResult {
  uint16_t result = 0;  // as AR_DECOMPRESS: 1 written, 0 failure
  bool member = false;  // a member header was read
  MemberHeader header;
  ExtractResult extract;
  std::vector<uint8_t> data;
  std::vector<std::pair<std::string, std::string>> messages;  // (caption, text)
};

// Members whose header claims more than `maxUnpacked` bytes are not expanded
// (result 0, no message); fuzzing uses this to bound its work.
MemoryResult expandMemory(std::span<const uint8_t> packed, size_t maxUnpacked = SIZE_MAX);

}  // namespace lh5unpack
