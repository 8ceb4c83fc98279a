// Reading a member header and expanding the member's data.
#include <algorithm>
#include <memory>

#include "lh5_decoder.h"
#include "lh5unpack/extract.h"

namespace lh5unpack {
namespace {

// The casts keep the shifts unsigned: a top byte of 0x80 or more shifted by 24 would not fit an
// int. Bytes 00 20 00 00 give 0x2000, or 8192.
uint32_t le32(const uint8_t *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads exactly n bytes unless the source ends first; returns the count.
size_t readFully(ByteSource &in, uint8_t *dst, size_t n) {
  // A source may deliver less than asked, so reading goes on until n bytes are there or a read
  // returns 0.
  size_t done = 0;
  while (done < n) {
    size_t got = in.read(dst + done, n - done);
    if (got == 0)
      break;
    done += got;
  }
  return done;
}

// Discards n bytes; false when the source ends first.
bool skipBytes(ByteSource &in, size_t n) {
  // ByteSource cannot seek, so skipped bytes are read and dropped: n = 5000 takes one step of 4096
  // and one of 904.
  uint8_t scratch[4096];
  while (n > 0) {
    size_t step = std::min(n, sizeof scratch);
    if (readFully(in, scratch, step) != step)
      return false;
    n -= step;
  }
  return true;
}

// Smallest header that holds the fixed fields, the name length and the CRC.
constexpr unsigned kMinHeader = 22;

}  // namespace

HeaderStatus readMemberHeader(ByteSource &in, MemberHeader &h, Reporter &report) {
  uint8_t size = 0;
  if (readFully(in, &size, 1) != 1 || size == 0)
    return HeaderStatus::NoMember;
  uint8_t sum = 0;
  if (readFully(in, &sum, 1) != 1)
    return HeaderStatus::Truncated;
  h.bytes.fill(0);
  // Any one-byte size fits the 255-byte array. The minimum also keeps the unsigned subtractions
  // from size below from wrapping.
  if (readFully(in, h.bytes.data(), size) != size || size < kMinHeader)
    return HeaderStatus::Truncated;
  h.size = size;
  unsigned total = 0;
  for (unsigned i = 0; i < size; ++i)
    total += h.bytes[i];
  if ((total & 0xFFu) != sum)
    report.message("Header sum error", kCaption);
  h.packedSize = le32(&h.bytes[5]);
  h.unpackedSize = le32(&h.bytes[9]);
  // The name varies in length, so the CRC is found from the end of the header, low byte first:
  // with size 30 it is in bytes 25 and 26.
  h.storedCrc = static_cast<uint16_t>(h.bytes[size - 5] | (h.bytes[size - 4] << 8));
  // The name may not reach into the fields that follow it.
  size_t nameLen = std::min<size_t>(h.bytes[19], size - kMinHeader);
  h.name.assign(reinterpret_cast<const char *>(&h.bytes[20]), nameLen);
  return HeaderStatus::Member;
}

ExtractResult extractMember(ByteSource &in, const MemberHeader &h, ByteSink &out,
                            Reporter &report) {
  ExtractResult result;
  const uint8_t method = h.bytes[3];
  const bool shape = h.bytes[0] == '-' && h.bytes[1] == 'l' && h.bytes[2] == 'h' && h.bytes[4] == '-';
  if (!shape || (method != '0' && method != '4' && method != '5')) {
    report.message(h.name, "Unknown method:");
    result.status = ExtractStatus::UnknownMethod;
    return result;
  }

  uint64_t packed = h.packedSize;
  // The last two header bytes give the size of the first extension header, low byte first; 0 means
  // there is none.
  unsigned ext = h.bytes[h.size - 2] | (h.bytes[h.size - 1] << 8);
  while (ext != 0) {
    // An extension header holds at least its type byte and the next size.
    if (ext < 3 || !skipBytes(in, ext - 2)) {
      report.message("Can't read", kCaption);
      break;
    }
    // packedSize counts the extension headers too, so each is taken off to leave the size of the
    // data. An ext of 10 skips 8 bytes, reads the 2-byte next size and lowers packed from 100 to
    // 90. The clamp stops the unsigned value from wrapping.
    packed = packed > ext ? packed - ext : 0;
    uint8_t next[2];
    if (readFully(in, next, 2) != 2) {
      report.message("Can't read", kCaption);
      break;
    }
    ext = next[0] | (next[1] << 8);
  }

  // make_unique zeroes the ring, so a match reaching back before the first output byte copies
  // zeros rather than indeterminate memory.
  auto ring = std::make_unique<uint8_t[]>(Lh5Decoder::kRingSize + Lh5Decoder::kRingSlack);
  uint16_t crc = 0;
  uint64_t left = h.unpackedSize;
  size_t at = 0;

  // Writes ring[at .. at + n) and moves on, at wrapping from 65536 to 0. The CRC and the written
  // count cover only bytes the sink took. After a short write, at and left are stale, so callers
  // must return at once.
  auto emit = [&](size_t n) -> bool {
    size_t took = out.write(ring.get() + at, n);
    crc = crc16(crc, ring.get() + at, took);
    result.written += took;
    if (took != n) {
      report.message("Unable to write", kCaption);
      result.status = ExtractStatus::WriteFailed;
      return false;
    }
    at = (at + n) & Lh5Decoder::kRingMask;
    left -= n;
    return true;
  };

  if (method == '0') {
    uint64_t available = packed;
    while (left > 0) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, Lh5Decoder::kRingSize));
      // If the header claims 100 bytes but only 60 are packed, the 60 are read and written first,
      // then got < n reports the damage.
      size_t want = static_cast<size_t>(std::min<uint64_t>(n, available));
      size_t got = readFully(in, ring.get(), want);
      available -= got;
      // Stored data is read to the start of the ring each time, so the position emit() advanced is
      // reset.
      at = 0;
      if (got > 0 && !emit(got))
        return result;
      if (got < n) {
        report.message("Can't read", kCaption);
        result.status = ExtractStatus::Damaged;
        return result;
      }
    }
  } else {
    BitInput bits(in, packed);
    Lh5Decoder decoder(bits);
    while (left > 0) {
      // A piece stops at the end of the ring, as fill() requires: 100000 bytes are decoded as
      // 65536 and then 34464. The ring must stay untouched between calls, since later matches copy
      // from it.
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, Lh5Decoder::kRingSize - at));
      size_t got = decoder.fill(ring.get(), at, n);
      if (got > 0 && !emit(got))
        return result;
      if (got < n) {
        report.message(decoder.failure() == Lh5Decoder::Failure::BadTable ? "Bad table"
                                                                          : "Can't read",
                       kCaption);
        result.status = ExtractStatus::Damaged;
        return result;
      }
    }
  }

  // A mismatch leaves the status at Written. An empty member skips both loops and matches only a
  // stored CRC of 0.
  result.crcMatched = crc == h.storedCrc;
  if (!result.crcMatched)
    report.message(h.name, "CRC error:");
  return result;
}

namespace {

class MemorySource final : public ByteSource {
public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t read(uint8_t *dst, size_t n) override {
    // pos_ never passes the end, so the subtraction cannot wrap; at the end step is 0, which
    // readers take as the end of the data.
    size_t step = std::min(n, bytes_.size() - pos_);
    if (step > 0)
      std::copy_n(bytes_.data() + pos_, step, dst);
    pos_ += step;
    return step;
  }

private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

class VectorSink final : public ByteSink {
public:
  explicit VectorSink(std::vector<uint8_t> &out) : out_(out) {}
  size_t write(const uint8_t *src, size_t n) override {
    out_.insert(out_.end(), src, src + n);
    return n;
  }

private:
  std::vector<uint8_t> &out_;
};

class ListReporter final : public Reporter {
public:
  explicit ListReporter(std::vector<std::pair<std::string, std::string>> &list) : list_(list) {}
  void message(std::string_view text, std::string_view caption) override {
    // The list holds the caption first, the reverse of the parameter order.
    list_.emplace_back(std::string(caption), std::string(text));
  }

private:
  std::vector<std::pair<std::string, std::string>> &list_;
};

}  // namespace

MemoryResult expandMemory(std::span<const uint8_t> packed, size_t maxUnpacked) {
  MemoryResult r;
  MemorySource in(packed);
  ListReporter report(r.messages);
  if (readMemberHeader(in, r.header, report) != HeaderStatus::Member)
    return r;
  r.member = true;
  // Here extract keeps its default status, Written, though nothing was expanded; callers must go
  // by result, which stays 0.
  if (r.header.unpackedSize > maxUnpacked)
    return r;
  // The header's claim may be close to 4 GiB, so at most 64 MiB is reserved ahead; larger output
  // grows the vector as it arrives.
  r.data.reserve(std::min<size_t>(r.header.unpackedSize, size_t{64} << 20));
  VectorSink sink(r.data);
  r.extract = extractMember(in, r.header, sink, report);
  r.result = r.extract.status == ExtractStatus::Written ? 1 : 0;
  return r;
}

}  // namespace lh5unpack
