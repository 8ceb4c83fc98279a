// The packing engine: round trips over a table of sources, the exact member
// layout, stored fallback, names, yields and progress, and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>

#include "lh5pack/pack.h"
#include "lh5unpack/extract.h"

namespace {

// Works one bit at a time with the reflected polynomial 0xA001 and a start value of 0, so it
// shares no table or shortcut with the crc16 it is compared against. A single byte 0x01 goes
// through 0xA001, 0xF001 and so on to 0xC0C1; empty input gives 0.
uint16_t referenceCrc(const std::vector<uint8_t> &d) {
  unsigned c = 0;
  for (uint8_t b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

// The casts come before the shifts because a uint8_t promotes to a signed int, where a top byte of
// 0x80 or more shifted by 24 would reach the sign bit. Reading byte by byte also makes alignment
// and host byte order irrelevant.
uint32_t le32(const uint8_t *p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Checks every header field of a packed file against its source; returns
// true for a stored member.
bool checkLayout(const std::vector<uint8_t> &packed, const std::vector<uint8_t> &source,
                 const std::string &name) {
  const size_t n = name.size();
  EXPECT_GE(packed.size(), 28 + n);
  // EXPECT_GE only records a failure and carries on, so this return is what keeps the fixed
  // offsets below from being read out of a packed file that is too short.
  if (packed.size() < 28 + n)
    return false;
  const uint8_t *h = packed.data();
  // The size byte leaves out itself and the checksum, so the header takes 27 + n bytes in all. For
  // the 17-byte name used in the table test it is 42, the sum covers offsets 2 to 43, and the
  // member's data starts at offset 44.
  EXPECT_EQ(h[0], 25 + n);
  unsigned sum = 0;
  for (size_t i = 2; i < size_t{2} + h[0]; ++i)
    sum += h[i];
  EXPECT_EQ(h[1], sum & 0xFF);
  std::string method(reinterpret_cast<const char *>(h + 2), 5);
  EXPECT_TRUE(method == "-lh5-" || method == "-lh0-") << method;
  const uint32_t packedSize = le32(h + 7);
  EXPECT_EQ(le32(h + 11), source.size());
  EXPECT_EQ(le32(h + 15), 0u);
  EXPECT_EQ(h[19], 0x20);
  EXPECT_EQ(h[20], 1);
  EXPECT_EQ(h[21], n);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(h + 22), n), name);
  EXPECT_EQ(h[22 + n] | (h[23 + n] << 8), referenceCrc(source));
  EXPECT_EQ(h[24 + n], 0x20);
  EXPECT_EQ(h[25 + n], 0);
  EXPECT_EQ(h[26 + n], 0);
  // Header, data and one closing zero byte must account for the whole file, so stray bytes after
  // the member fail here as well.
  EXPECT_EQ(packed.size(), 27 + n + packedSize + 1);
  EXPECT_EQ(packed.back(), 0);
  const bool stored = method == "-lh0-";
  if (stored) {
    EXPECT_EQ(packedSize, source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), packed.begin() + 27 + static_cast<long>(n)));
  } else {
    EXPECT_LE(packedSize, source.size());
  }
  return stored;
}

std::vector<uint8_t> englishLike(size_t size, uint32_t seed) {
  static const char *words[] = {"the ",   "picture ", "of ",     "catalog ", "and ",  "a ",
                                "stored ", "entry ",  "with ",   "note ",    "is ",   "file ",
                                "to ",     "in ",     "viewer ", "export ",  "print ", ".\n"};
  // The text must be the same on every platform, because PackOutput compares sizes and hashes
  // recorded from it. The raw mt19937 sequence is fixed by the standard, which a library
  // distribution would not be. The 18 below is the number of words; altering the list changes the
  // recorded results.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < size) {
    const char *w = words[rng() % 18];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(size);
  return v;
}

// Bytes drawn evenly from the first `letters` byte values.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed, unsigned letters = 256) {
  // With all 256 letters the bytes leave nothing to gain from coding and lead to a stored member;
  // a small alphabet makes them codable. `letters` must not be 0, since it is the divisor.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  for (auto &b : v)
    b = static_cast<uint8_t>(rng() % letters);
  return v;
}

}  // namespace

TEST(PackRoundTrip, TableOfSources) {
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    int expectStored;  // 1 stored, 0 coded, -1 either
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, 1});
  cases.push_back({"one byte", {'x'}, 1});
  cases.push_back({"three bytes", {'a', 'b', 'c'}, 1});
  cases.push_back({"text 200 KB", englishLike(200000, 1), 0});
  // Sizes at and next to multiples of the 8192-byte dictionary, and at that size plus a longest
  // match of 256: 8448 is 8192 + 256 and 24832 is 3 * 8192 + 256. The size doubles as the seed, so
  // each gets its own text.
  for (size_t n : {8191u, 8192u, 8193u, 8448u, 8449u, 16384u, 16385u, 24832u})
    cases.push_back({"text at window sizes", englishLike(n, static_cast<uint32_t>(n)), 0});
  // A run starts with one literal, since nothing precedes it to copy from. 257 is therefore a
  // literal and one full match of 256, and 513 a literal and two; the neighbouring sizes leave a
  // shorter match or a remainder.
  for (size_t n : {255u, 256u, 257u, 258u, 513u, 100000u})
    cases.push_back({"run", std::vector<uint8_t>(n, 0xAB), 0});
  {
    std::vector<uint8_t> all;
    for (int r = 0; r < 64; ++r)
      for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<uint8_t>(b));
    cases.push_back({"every byte value, repeated", all, 0});
  }
  {
    // The same random block again exactly 8192 and 8193 bytes later.
    auto block = randomBytes(300, 3);
    std::vector<uint8_t> v = block;
    v.resize(8192, 0);
    v.insert(v.end(), block.begin(), block.end());
    // The second copy starts at 8192, exactly that far from the first. Padding to 16385 puts the
    // third copy 8193 after the second, one byte beyond the dictionary. The filler changes from 0
    // to 1 to keep the two gaps distinct.
    v.resize(8192 + 8193, 1);
    v.insert(v.end(), block.begin(), block.end());
    cases.push_back({"distances at the dictionary size", v, 0});
  }
  cases.push_back({"random", randomBytes(100000, 5), 1});
  {
    // The incompressible start must not decide the outcome: the text after it saves far more than
    // the first 20000 bytes can cost, so the member as a whole has to be coded.
    auto v = randomBytes(20000, 6);
    auto t = englishLike(300000, 7);
    v.insert(v.end(), t.begin(), t.end());
    cases.push_back({"random then text", v, 0});
  }
  {
    // Whether the savings on the text outweigh the cost of coding two million random bytes is left
    // open, hence -1. The layout, the agreement with info.stored and the round trip are still
    // checked.
    auto v = englishLike(300000, 8);
    auto r = randomBytes(2000000, 9);
    v.insert(v.end(), r.begin(), r.end());
    cases.push_back({"text then much random", v, -1});
  }
  {
    // A 1-bit page: mostly white rows with sparse black strokes.
    std::vector<uint8_t> page(216 * 800, 0xFF);
    std::mt19937 rng(10);
    for (int y = 0; y < 800; y += 1 + static_cast<int>(rng() % 9))
      for (int k = 0; k < 12; ++k)
        page[static_cast<size_t>(y) * 216 + rng() % 216] = static_cast<uint8_t>(rng());
    cases.push_back({"sparse bitmap", page, 0});
  }

  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " size " + std::to_string(c.data.size()));
    lh5pack::MemberInfo info;
    std::vector<std::string> messages;
    auto packed = lh5pack::packMemory(c.data, "/tmp/AVs00001.TMP", {}, &info, &messages);
    ASSERT_FALSE(packed.empty());
    EXPECT_TRUE(messages.empty());
    bool stored = checkLayout(packed, c.data, "/tmp/AVs00001.TMP");
    EXPECT_EQ(stored, info.stored);
    if (c.expectStored >= 0) {
      EXPECT_EQ(stored, c.expectStored == 1);
    }
    auto r = lh5unpack::expandMemory(packed);
    EXPECT_EQ(r.result, 1);
    // Checked apart from the result, because AR_DECOMPRESS is documented to return 1 for a fully
    // written member even when its CRC does not match.
    EXPECT_TRUE(r.extract.crcMatched);
    EXPECT_EQ(r.data, c.data);
  }
}

TEST(PackLayout, EmptySourceIsAStoredMemberOfNothing) {
  auto packed = lh5pack::packMemory({}, "e");
  const std::vector<uint8_t> expect = {26, 0,    '-',  'l', 'h', '0', '-', 0, 0, 0, 0, 0, 0, 0,
                                       0,  0,    0,    0,   0,   0x20, 1,  1, 'e', 0, 0, 0x20, 0, 0, 0};
  // The checksum is left 0 in the literal and filled in here from offsets 2 to 27, the 26 bytes
  // that the size byte counts. They add up to 517, so the stored byte is 5.
  auto withSum = expect;
  unsigned sum = 0;
  for (size_t i = 2; i < 28; ++i)
    sum += withSum[i];
  withSum[1] = static_cast<uint8_t>(sum);
  EXPECT_EQ(packed, withSum);
}

TEST(PackLayout, RunsAreCodedAsFullLengthMatches) {
  // 256 kB of one byte: about 1000 matches of 256; each takes very few bits.
  std::vector<uint8_t> run(256 * 1024, 'r');
  auto packed = lh5pack::packMemory(run, "r");
  // 400 bytes are 3200 bits, about three for each of the roughly 1024 matches, with the header and
  // code tables included. Matches much shorter than 256 would break the limit.
  EXPECT_LT(packed.size(), 400u);
  EXPECT_EQ(lh5unpack::expandMemory(packed).data, run);
}

TEST(PackLayout, MemberNames) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // The size byte holds 25 plus the name length, so 230 is the longest name that fits in 255. In
  // the case with two bytes before a229, the last 230 of 231 bytes would begin with the
  // continuation byte 0xA9; that byte is dropped too, leaving 229.
  const std::string a229(229, 'a'), a230(230, 'a');
  const Case cases[] = {
      {"", ""},
      {a230, a230},                              // header size 255
      {"x" + a230, a230},                        // longer: the end is kept
      {"\xC3\xA9" + a229, a229},                 // not cut inside a UTF-8 sequence
      {"dir/\xE2\x82\xAC.tmp", "dir/\xE2\x82\xAC.tmp"},
  };
  std::vector<uint8_t> data = englishLike(1000, 1);
  for (const Case &c : cases) {
    auto packed = lh5pack::packMemory(data, c.name);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 25 + c.stored.size());
    auto r = lh5unpack::expandMemory(packed);
    EXPECT_EQ(r.header.name, c.stored);
    EXPECT_EQ(r.data, data);
  }
}

namespace {

struct YieldLog {
  uint32_t yields = 0;
  uint32_t endAt = 0;  // 0: never ask to end
  std::vector<uint16_t> updates;
};
// The yield and update callbacks are plain functions without a context argument, so they find
// their log here. It must point to a live YieldLog before packing with yieldingOptions, and tests
// reset it because their logs are locals.
YieldLog *gLog = nullptr;

uint16_t logYield() {
  ++gLog->yields;
  // The count is raised first, so an endAt of 1 ends at the very first yield. The answer 2 lets
  // packing go on.
  return gLog->endAt && gLog->yields == gLog->endAt ? lh5pack::kYieldEnd : 2;
}
void logUpdate(uint16_t v) { gLog->updates.push_back(v); }

lh5pack::Options yieldingOptions(uint32_t interval) {
  lh5pack::Options o;
  o.noYield = false;
  o.yieldInterval = interval;
  o.yield = &logYield;
  o.update = &logUpdate;
  return o;
}

}  // namespace

TEST(PackYields, OncePerIntervalWithProgressEveryEighth) {
  struct Case {
    size_t size;
    uint32_t interval;
    bool noYield;
  };
  const Case cases[] = {{0, 1, false},     {1, 1, false},      {5000, 1, false},
                        {100000, 7, false}, {100000, 1800, false}, {70000, 1, true},
                        {70000, 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.interval));
    YieldLog log;
    gLog = &log;
    auto o = yieldingOptions(c.interval);
    o.noYield = c.noYield;
    auto data = englishLike(c.size, 2);
    auto packed = lh5pack::packMemory(data, "y", o);
    EXPECT_EQ(lh5unpack::expandMemory(packed).data, data);
    EXPECT_EQ(packed, lh5pack::packMemory(data, "y", {}));  // yielding never changes the bytes
    const uint32_t interval = c.interval ? c.interval : 1;  // 0 counts as 1
    // Yields are counted in source bytes and a remainder earns none: 100000 bytes at interval 7
    // give 14285 yields and 1785 updates, the last one 14280. With interval 0, 70000 bytes give
    // 8750 updates, and the last has wrapped to 4464, which is why the loop below casts to 16
    // bits.
    const uint32_t expect = c.noYield ? 0 : static_cast<uint32_t>(c.size / interval);
    EXPECT_EQ(log.yields, expect);
    ASSERT_EQ(log.updates.size(), expect / 8);
    for (size_t i = 0; i < log.updates.size(); ++i)
      ASSERT_EQ(log.updates[i], static_cast<uint16_t>((i + 1) * 8));
  }
  gLog = nullptr;
}

TEST(PackYields, ProgressWrapsAfter65535) {
  YieldLog log;
  gLog = &log;
  auto data = englishLike(65536 * 8 + 100, 3);
  lh5pack::packMemory(data, "w", yieldingOptions(1));
  // Entry i holds (i + 1) * 8, so index 8191 is the first to reach 65536. The assertion has to
  // stop the test before the indexing below if there are too few entries.
  ASSERT_GE(log.updates.size(), 8193u);
  EXPECT_EQ(log.updates[8190], 65528);
  EXPECT_EQ(log.updates[8191], 0);  // 65536 modulo 65536
  EXPECT_EQ(log.updates[8192], 8);
  gLog = nullptr;
}

TEST(PackYields, EndingAtAYieldStopsAtOnce) {
  for (uint32_t endAt : {1u, 9u, 5000u}) {
    YieldLog log;
    log.endAt = endAt;
    gLog = &log;
    auto data = englishLike(100000, 4);
    std::vector<std::string> messages;
    auto packed = lh5pack::packMemory(data, "e", yieldingOptions(3), nullptr, &messages);
    EXPECT_TRUE(packed.empty());
    EXPECT_EQ(log.yields, endAt);  // no yield after the one that asked to end
    // The yield that asks to end reports no progress. Ending at the ninth leaves the one update
    // sent at the eighth, and ending at the 5000th leaves 624, although 5000 is itself a multiple
    // of 8.
    EXPECT_EQ(log.updates.size(), (endAt - 1) / 8);
    // An end asked for by the host is not an error: the result is empty but nothing is reported.
    EXPECT_TRUE(messages.empty());
  }
  gLog = nullptr;
}

namespace {

// Fails every request whose size is in `refuse`, or every request at all.
std::set<size_t> gRefuse;
bool gRefuseAll = false;
// Requests are told apart by size alone, so a test can refuse the code buffer while the window and
// tables are still granted.
void *pickyAlloc(size_t bytes) {
  if (gRefuseAll || gRefuse.count(bytes))
    return nullptr;
  return std::malloc(bytes);
}

std::vector<size_t> codeBufferRequests() {
  std::vector<size_t> sizes;
  // These must be exactly the sizes the packer asks for, or refusing them has no effect. Dividing
  // before multiplying matters: 16384 becomes 1638 * 9 = 14742, not 14745. The list has 14 entries
  // and ends with 4590 and 4131, as the next step, 3717, is below 4096.
  for (size_t s = 16384; s >= 4096; s = s / 10 * 9)
    sizes.push_back(s);
  return sizes;
}

}  // namespace

TEST(PackMemory, CodeBufferShrinksThenGivesUp) {
  auto data = englishLike(150000, 5);
  lh5pack::Options o;
  o.allocate = &pickyAlloc;

  // Only small code buffers: still a correct (coded) member.
  auto sizes = codeBufferRequests();
  // Leaves out the last two sizes, so the first request granted is the one for 4590 bytes.
  gRefuse = std::set<size_t>(sizes.begin(), sizes.end() - 2);
  std::vector<std::string> messages;
  lh5pack::MemberInfo info;
  auto packed = lh5pack::packMemory(data, "m", o, &info, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(info.stored);
  EXPECT_EQ(lh5unpack::expandMemory(packed).data, data);

  // No code buffer of 4096 bytes or more.
  gRefuse = std::set<size_t>(sizes.begin(), sizes.end());
  messages.clear();
  EXPECT_TRUE(lh5pack::packMemory(data, "m", o, nullptr, &messages).empty());
  EXPECT_EQ(messages, std::vector<std::string>{"Out of memory."});

  // No window or tables.
  gRefuse.clear();
  gRefuseAll = true;
  messages.clear();
  EXPECT_TRUE(lh5pack::packMemory(data, "m", o, nullptr, &messages).empty());
  EXPECT_EQ(messages, std::vector<std::string>{"Out of memory."});
  gRefuseAll = false;
}

namespace {

// Keeps everything in memory but refuses writes that reach past `limit`.
class FailingOutput final : public lh5pack::OutputStream {
public:
  explicit FailingOutput(uint64_t limit) : limit_(limit) {}
  bool write(const uint8_t *, size_t n) override {
    // A write that would cross the limit is refused whole, with position and end unchanged, so a
    // later smaller write may still succeed.
    if (pos_ + n > limit_)
      return false;
    pos_ += n;
    // The end is the furthest point written, so going back to overwrite earlier bytes does not
    // shorten the output.
    end_ = std::max(end_, pos_);
    return true;
  }
  bool seek(uint64_t offset) override {
    pos_ = offset;
    return offset <= end_;
  }
  uint64_t end() const override { return end_; }
  bool truncate(uint64_t offset) override {
    // Only the end moves; the next write still lands wherever the last seek or write left the
    // position.
    end_ = offset;
    return true;
  }

private:
  uint64_t limit_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
};

class SpanInput final : public lh5pack::InputStream {
public:
  explicit SpanInput(const std::vector<uint8_t> &d) : d_(d) {}
  size_t read(uint8_t *dst, size_t n) override {
    n = std::min(n, d_.size() - pos_);
    std::memcpy(dst, d_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

private:
  // Held by reference, so the vector must outlive the stream and keep its size while it is being
  // read.
  const std::vector<uint8_t> &d_;
  size_t pos_ = 0;
};

class Collect final : public lh5pack::Reporter {
public:
  // Copies the text, as the view need not stay valid after the call.
  void message(std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

}  // namespace

TEST(PackMemory, FailedStoredWritesAreReportedOnce) {
  auto data = randomBytes(200000, 12);
  SpanInput in(data);
  FailingOutput out(50000);
  Collect report;
  // Random data ends up stored, and its 200000 bytes cannot fit under the limit of 50000. Done is
  // expected all the same: the status does not tell that the output is incomplete, only the
  // reported message does, and it must appear once however many writes fail.
  EXPECT_EQ(lh5pack::packMember("s", in, out, {}, report), lh5pack::PackStatus::Done);
  EXPECT_EQ(report.texts, std::vector<std::string>{"Unable to write"});
}

TEST(Crc, MatchesBitwiseReference) {
  // Lengths on and beside multiples of 8 and 16, with 1001 leaving a remainder for both, so that a
  // version working in blocks is also tested on its tail.
  for (size_t n : {0u, 1u, 8u, 15u, 16u, 1001u}) {
    auto d = randomBytes(n, static_cast<uint32_t>(n));
    EXPECT_EQ(lh5pack::crc16(0, d.data(), d.size()), referenceCrc(d));
  }
}

namespace {

uint64_t fnv1a(const std::vector<uint8_t> &v) {
  // The recorded hashes hold only for this start value, this multiplier and the order of xor
  // before multiply. The product wraps modulo 2^64.
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : v) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// Rows of a photo-like 24-bit picture: shading plus a little noise.
std::vector<uint8_t> photoLike(int width, int height) {
  std::vector<uint8_t> v;
  uint32_t x = 12345;
  for (int y = 0; y < height; ++y)
    for (int c = 0; c < width; ++c) {
      x = x * 1664525u + 1013904223u;
      // The top three bits give noise from -4 to 3, shared by the three bytes of a pixel. Sums
      // outside a byte wrap: the first column with noise -4 yields 252.
      const int n = static_cast<int>(x >> 29) - 4;
      v.push_back(static_cast<uint8_t>(c * 255 / width + n));
      v.push_back(static_cast<uint8_t>(y * 255 / height + n));
      v.push_back(static_cast<uint8_t>(((c / 40 + y / 40) % 2) * 120 + 60 + n));
    }
  return v;
}

}  // namespace

// The packed bytes are exactly those of the tree match finder and block
// coder: a faster match finder or coder must not choose other matches or
// codes. The sizes and hashes were recorded from the packer, whose speed
// changes have all kept its output byte for byte.
TEST(PackOutput, BytesStayThoseOfTheMatchFinder) {
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    size_t size;
    uint64_t hash;
  };
  std::vector<uint8_t> runs(200000, 'a');
  // Puts a break at offset 0 and at every 5000th byte, 40 in all, so long matches are repeatedly
  // cut short.
  for (size_t i = 0; i < runs.size(); i += 5000)
    runs[i] = 'b';
  const Case cases[] = {
      {"text", englishLike(300000, 11), 56343, 10565130020164990475ull},
      {"photo rows", photoLike(600, 300), 406830, 12557078120045771415ull},
      {"two letters", randomBytes(200000, 12, 2), 30517, 7079003115775851321ull},
      {"five letters", randomBytes(200000, 13, 5), 67646, 516068520877223744ull},
      {"runs with breaks", runs, 319, 4690034152933630982ull},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The name is part of the header, so using another one would change the hashes, and the sizes
    // too if its length differs.
    const auto packed = lh5pack::packMemory(c.data, "/tmp/AVs00001.TMP");
    EXPECT_EQ(packed.size(), c.size);
    // On a mismatch the actual hash is printed in hexadecimal, while the table above holds decimal
    // values.
    EXPECT_EQ(fnv1a(packed), c.hash) << std::hex << fnv1a(packed);
  }
}
