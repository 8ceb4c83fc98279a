// Writing one member: level-1 header, coded or stored data, header again
// with the final sizes and CRC.
#include <algorithm>
#include <array>

#include "byte_writer.h"
#include "lh5_encoder.h"
#include "lh5pack/pack.h"
#include "source_reader.h"

namespace lh5pack {
namespace {

constexpr size_t kMaxName = 230;

void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header bytes: size byte, checksum byte and the H bytes after them.
struct Header {
  std::array<uint8_t, 2 + 255> bytes{};
  size_t length = 0;

  Header(std::string_view name, const MemberInfo &m) {
    const size_t n = name.size();
    const size_t h = 25 + n;
    uint8_t *b = bytes.data();
    b[0] = static_cast<uint8_t>(h);
    std::copy_n(m.stored ? "-lh0-" : "-lh5-", 5, b + 2);
    put32(b + 7, m.packedSize);
    put32(b + 11, m.unpackedSize);
    put32(b + 15, 0);  // time stamp
    b[19] = 0x20;      // attribute
    b[20] = 1;         // header level
    b[21] = static_cast<uint8_t>(n);
    std::copy_n(name.data(), n, b + 22);
    b[22 + n] = static_cast<uint8_t>(m.crc);
    b[23 + n] = static_cast<uint8_t>(m.crc >> 8);
    b[24 + n] = 0x20;  // operating system
    b[25 + n] = 0;     // no extension header
    b[26 + n] = 0;
    unsigned sum = 0;
    for (size_t i = 2; i < 2 + h; ++i)
      sum += b[i];
    b[1] = static_cast<uint8_t>(sum);
    length = 2 + h;
  }
};

}  // namespace

std::string storedName(std::string_view name) {
  if (name.size() <= kMaxName)
    return std::string(name);
  size_t from = name.size() - kMaxName;
  // Do not start inside a UTF-8 sequence (continuation bytes 10xxxxxx).
  while (from < name.size() && (static_cast<uint8_t>(name[from]) & 0xC0) == 0x80)
    ++from;
  return std::string(name.substr(from));
}

PackStatus packMember(std::string_view fullName, InputStream &in, OutputStream &out,
                      const Options &options, Reporter &report, MemberInfo *infoOut) {
  const std::string name = storedName(fullName);
  MemberInfo info;
  const uint64_t headerPos = out.end();
  Header placeholder(name, info);
  out.write(placeholder.bytes.data(), placeholder.length);
  const uint64_t dataPos = headerPos + placeholder.length;

  SourceReader src{in};
  {
    ByteWriter writer(out);
    if (!writer.allocate(options.allocate)) {
      report.message("Out of memory.");
      return PackStatus::OutOfMemory;
    }
    Lh5Encoder encoder(src, writer, options, report);
    PackStatus status = encoder.run();
    if (status != PackStatus::Done)
      return status;
    writer.flush();
    info.stored = encoder.unpackable();
    info.packedSize = encoder.packedSize();
  }

  if (info.stored) {
    // The coded form would not be smaller: store the source unchanged.
    bool positioned = in.rewind() && out.seek(dataPos) && out.truncate(dataPos);
    src.crc = 0;
    src.unpacked = 0;
    Block<uint8_t> piece = allocateBlock<uint8_t>(options.allocate, 8192);
    if (!piece) {
      report.message("Out of memory.");
      return PackStatus::OutOfMemory;
    }
    bool reported = false;
    for (;;) {
      size_t n = positioned ? src.read(piece.get(), 8192) : 0;
      if (n == 0)
        break;
      if (!out.write(piece.get(), n) && !reported) {
        report.message("Unable to write");
        reported = true;  // once: the stream stays in error and the call fails
      }
    }
    if (!positioned && !reported)
      report.message("Unable to write");
    info.packedSize = src.unpacked;
  }
  info.unpackedSize = src.unpacked;
  info.crc = src.crc;

  Header final(name, info);
  const uint64_t end = out.end();
  out.seek(headerPos);
  out.write(final.bytes.data(), final.length);
  out.seek(end);
  if (infoOut)
    *infoOut = info;
  return PackStatus::Done;
}

}  // namespace lh5pack
