// Expanding hand-made members: code shapes, block layouts and headers that
// any encoder of the format may produce, and damaged input of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "lh5unpack/extract.h"
#include "stream_builder.h"

using lh5test::BitWriter;
using lh5test::Block;
using lh5test::Code;
using lh5test::Item;
using lh5test::literalLengths;

namespace {

struct Stream {
  std::vector<Block> blocks;
  std::vector<uint8_t> bytes() const {
    BitWriter w;
    for (const Block &b : blocks)
      b.write(w);
    return w.finish();
  }
  std::vector<uint8_t> expected() const {
    std::vector<uint8_t> out;
    for (const Block &b : blocks)
      lh5test::applyItems(out, b.items);
    return out;
  }
};

std::vector<uint8_t> packedOf(const Stream &s, const std::string &method = "-lh5-",
                              const std::vector<std::vector<uint8_t>> &ext = {}) {
  auto expect = s.expected();
  return lh5test::member(method, s.bytes(), static_cast<uint32_t>(expect.size()),
                         lh5test::crc16(expect), "hand.bin", ext);
}

// A complete literal code: bytes 0..127 with 8 bits, and the match lengths
// 3 and 256 (symbols 256 and 509) with 2 bits.
Code mixedLiteralCode() {
  std::vector<uint8_t> len(510, 0);
  for (int b = 0; b < 128; ++b)
    len[b] = 8;
  len[256] = 2;
  len[509] = 2;
  return Code::lengths(len);
}

// All 14 position symbols: two of 3 bits, twelve of 4 bits.
Code fullPositionCode() {
  std::vector<uint8_t> len(14, 4);
  len[0] = len[1] = 3;
  return Code::lengths(len);
}

// Literal bytes below 128 and matches of 3 and 256 at distances up to 8192,
// including some that reach back exactly 8192 bytes.
std::vector<Item> mixedItems(size_t outputBytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Item> items;
  size_t produced = 0;
  while (produced < outputBytes) {
    unsigned r = rng() % 10;
    if (r < 5 || produced < 3) {
      items.push_back(Item::lit(rng() % 128));
      produced += 1;
    } else {
      unsigned length = r < 8 ? 3 : 256;
      unsigned maxDist = static_cast<unsigned>(std::min<size_t>(produced, 8192));
      unsigned dist = r == 9 && produced >= 8192 ? 8192 : 1 + rng() % maxDist;
      items.push_back(Item::match(length, dist));
      produced += length;
    }
  }
  return items;
}

// A complete literal code over all 510 symbols: bytes 0..127 with 8 bits,
// every match length with 9 bits, bytes 128..255 with 15 bits (longer than
// the look-up table, so they go through the overflow tree).
Code wideLiteralCode() {
  std::vector<uint8_t> len(510, 0);
  for (int s = 0; s < 128; ++s)
    len[s] = 8;
  for (int s = 128; s < 256; ++s)
    len[s] = 15;
  for (int s = 256; s < 510; ++s)
    len[s] = 9;
  return Code::lengths(len);
}

// Any literal byte and matches of every length 3..256, mostly at distances
// of 1 to 9 bytes (copies that overlap what they write), some farther.
std::vector<Item> shortDistanceItems(size_t outputBytes, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Item> items;
  size_t produced = 0;
  while (produced < outputBytes) {
    unsigned r = rng() % 10;
    if (r < 4 || produced < 16) {
      items.push_back(Item::lit(rng() % 256));
      produced += 1;
    } else {
      unsigned length = 3 + rng() % 254;
      unsigned maxDist = static_cast<unsigned>(std::min<size_t>(produced, 8192));
      unsigned dist = r < 9 ? 1 + rng() % 9 : 1 + rng() % maxDist;
      items.push_back(Item::match(length, dist));
      produced += length;
    }
  }
  return items;
}

bool hasCaption(const std::vector<std::pair<std::string, std::string>> &messages,
                const std::string &caption) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const auto &m) { return m.first == caption; });
}

}  // namespace

// Every stream here must expand to exactly the bytes its items describe,
// with a matching CRC and no message.
TEST(HandMadeStreams, ExpandExactly) {
  struct Case {
    const char *what;
    Stream stream;
    const char *method = "-lh5-";
  };
  std::vector<Case> cases;

  // One literal symbol for the whole block: its code takes no bits.
  cases.push_back({"single literal symbol", {{Block{Code::one('Z'), Code::one(0),
                                                    std::vector<Item>(1000, Item::lit('Z'))}}}});
  // Blocks of one symbol each, the symbol being a literal or a match.
  {
    Stream s;
    s.blocks.push_back(Block{Code::one('a'), Code::one(0), {Item::lit('a')}});
    s.blocks.push_back(Block{Code::one('b'), Code::one(0), {Item::lit('b')}});
    s.blocks.push_back(Block{Code::one(256 + 7), Code::one(1), {Item::match(10, 2)}});
    s.blocks.push_back(Block{Code::one(256 + 2), Code::one(3), {Item::match(5, 6)}});
    s.blocks.push_back(Block{Code::one(509), Code::one(0), {Item::match(256, 1)}});
    cases.push_back({"blocks of one symbol", s});
  }
  // Literal codes of every length up to 16 bits, symbols with the longest
  // codes in use (they go through the overflow tree).
  {
    std::vector<uint8_t> len(510, 0);
    for (int i = 0; i < 16; ++i)
      len['a' + i] = static_cast<uint8_t>(i + 1);
    len['a' + 16] = 16;
    std::vector<Item> items;
    for (int i = 0; i < 17; ++i)
      for (int k = 0; k < 5; ++k)
        items.push_back(Item::lit('a' + (i * 7 + k) % 17));
    cases.push_back({"16-bit codes", {{Block{Code::lengths(len), Code::one(0), items}}}});
  }
  // A code-length code whose lengths 3, 4 and 5 are zero (the 2-bit skip
  // after the third length), and zero runs sent one symbol 0 at a time.
  {
    std::vector<uint8_t> lit(510, 0);
    for (int i = 0; i < 10; ++i)
      lit[40 + i] = 4;
    for (int i = 0; i < 12; ++i)
      lit[60 + i] = 5;
    std::vector<Item> items;
    for (int i = 0; i < 22; ++i)
      items.push_back(Item::lit(i < 10 ? 40 + i : 50 + i));
    Block b{Code::lengths(lit), Code::one(0), items};
    b.lengthCode = {2, 2, 2, 0, 0, 0, 3, 3};
    b.zeroRuns = true;
    Block c = b;
    c.zeroRuns = false;
    cases.push_back({"skipped code-length entries", {{b, c}}});
  }
  // Position codes sent with long lengths (7 and more take the unary form).
  {
    std::vector<uint8_t> pos(14);
    for (int i = 0; i < 13; ++i)
      pos[i] = static_cast<uint8_t>(i + 1);
    pos[13] = 13;
    cases.push_back({"long position lengths",
                     {{Block{mixedLiteralCode(), Code::lengths(pos), mixedItems(30000, 3)}}}});
  }
  // Matches everywhere, across every 8192-byte piece and the ring's end,
  // some reaching back the whole dictionary; blocks of different sizes.
  {
    Stream s;
    auto items = mixedItems(200000, 5);
    size_t at = 0;
    for (size_t size : {1u, 7u, 5000u, 65535u, 100000u}) {
      size_t n = std::min(size, items.size() - at);
      Block b{mixedLiteralCode(), fullPositionCode(),
              std::vector<Item>(items.begin() + static_cast<long>(at),
                                items.begin() + static_cast<long>(at + n))};
      s.blocks.push_back(b);
      at += n;
    }
    s.blocks.push_back(Block{mixedLiteralCode(), fullPositionCode(),
                             std::vector<Item>(items.begin() + static_cast<long>(at), items.end())});
    cases.push_back({"matches across pieces", s});
    cases.push_back({"same stream as -lh4-", s, "-lh4-"});
  }
  // Overlapping copies of every length, literals with codes beyond the
  // table among them, over many pieces and the ring's end.
  {
    Stream s;
    auto items = shortDistanceItems(300000, 9);
    for (size_t at = 0; at < items.size(); at += 30000) {
      size_t n = std::min<size_t>(30000, items.size() - at);
      s.blocks.push_back(Block{wideLiteralCode(), fullPositionCode(),
                               std::vector<Item>(items.begin() + static_cast<long>(at),
                                                 items.begin() + static_cast<long>(at + n))});
    }
    cases.push_back({"overlapping copies and long literal codes", s});
  }
  // A match of 256 that starts a few bytes before the 8192 boundary.
  {
    std::vector<Item> items;
    for (int i = 0; i < 8190; ++i)
      items.push_back(Item::lit(i % 128));
    items.push_back(Item::match(256, 8190));
    items.push_back(Item::match(3, 1));
    cases.push_back({"match over the 8192 boundary",
                     {{Block{mixedLiteralCode(), fullPositionCode(), items}}}});
  }

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto packed = packedOf(c.stream, c.method);
    auto r = lh5unpack::expandMemory(packed);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.extract.crcMatched);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.data, c.stream.expected());
  }
}

TEST(HandMadeStreams, CountZeroMeans65536Symbols) {
  Block b{Code::one('q'), Code::one(0), std::vector<Item>(65536, Item::lit('q'))};
  b.countOverride = 0;
  Stream s{{b}};
  auto r = lh5unpack::expandMemory(packedOf(s));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.data, std::vector<uint8_t>(65536, 'q'));
}

TEST(Headers, ExtensionHeadersAreSkipped) {
  Stream s{{Block{mixedLiteralCode(), fullPositionCode(), mixedItems(20000, 9)}}};
  for (auto ext : std::vector<std::vector<std::vector<uint8_t>>>{
           {{1, 2}}, {{}, {5, 5, 5, 5, 5}}, {std::vector<uint8_t>(300, 0xEE), {9}}}) {
    auto r = lh5unpack::expandMemory(packedOf(s, "-lh5-", ext));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.data, s.expected());
    EXPECT_TRUE(r.messages.empty());
  }
}

TEST(Headers, StoredMembersAndTheirFields) {
  std::vector<uint8_t> data(20000);
  std::iota(data.begin(), data.end(), 0);
  auto packed = lh5test::member("-lh0-", data, 20000, lh5test::crc16(data), "dir/name.ext");
  auto r = lh5unpack::expandMemory(packed);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.data, data);
  EXPECT_EQ(r.header.name, "dir/name.ext");
  EXPECT_EQ(r.header.packedSize, 20000u);

  auto empty = lh5test::member("-lh0-", {}, 0, 0, "e");
  r = lh5unpack::expandMemory(empty);
  EXPECT_EQ(r.result, 1);
  EXPECT_TRUE(r.data.empty());
  EXPECT_TRUE(r.messages.empty());
}

TEST(Headers, ChecksumAndCrcMismatchAreReportedButWritten) {
  std::vector<uint8_t> data(5000, 'k');
  auto packed = lh5test::member("-lh0-", data, 5000, lh5test::crc16(data), "m.bin");
  auto badSum = packed;
  badSum[1] ^= 0x55;
  auto r = lh5unpack::expandMemory(badSum);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.data, data);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], (std::pair<std::string, std::string>{"AR Error", "Header sum error"}));

  auto badCrc = lh5test::member("-lh0-", data, 5000, lh5test::crc16(data) ^ 1, "m.bin");
  r = lh5unpack::expandMemory(badCrc);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.data, data);
  EXPECT_FALSE(r.extract.crcMatched);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], (std::pair<std::string, std::string>{"CRC error:", "m.bin"}));
}

TEST(Headers, UnknownMethodsWriteNothing) {
  std::vector<uint8_t> data(100, 'x');
  for (const char *method : {"-lh6-", "-lh1-", "-lz5-", "-lh5x", "xlh5-", "-LH5-", "-lh -"}) {
    SCOPED_TRACE(method);
    auto r = lh5unpack::expandMemory(lh5test::member(method, data, 100, 0, "odd"));
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.data.empty());
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], (std::pair<std::string, std::string>{"Unknown method:", "odd"}));
  }
}

TEST(Headers, MissingOrCutShortHeaders) {
  auto good = lh5test::member("-lh0-", std::vector<uint8_t>(10, 1), 10, 0, "abc");
  // Files without a member.
  for (auto bytes : std::vector<std::vector<uint8_t>>{{}, {0}, {0, 1, 2}}) {
    auto r = lh5unpack::expandMemory(bytes);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(r.member);
  }
  // Every cut inside the header.
  for (size_t cut = 1; cut < size_t{2} + good[0]; ++cut) {
    auto r = lh5unpack::expandMemory(std::span(good).first(cut));
    EXPECT_EQ(r.result, 0) << cut;
    EXPECT_FALSE(r.member);
  }
  // A header too small for its fields, and a name length reaching past it.
  std::vector<uint8_t> tiny{10, 0, '-', 'l', 'h', '0', '-', 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(lh5unpack::expandMemory(tiny).member);
  auto longName = good;
  longName[2 + 19] = 200;
  auto r = lh5unpack::expandMemory(longName);
  EXPECT_TRUE(r.member);
  EXPECT_LE(r.header.name.size(), size_t{good[0]} - 20);
}

TEST(Headers, BrokenExtensionHeadersAndShortStoredData) {
  std::vector<uint8_t> data(3000, 'z');
  auto packed = lh5test::member("-lh0-", data, 3000, lh5test::crc16(data), "s");
  // Stored data cut short: what arrived is written, then "Can't read".
  auto cut = std::vector<uint8_t>(packed.begin(), packed.end() - 1001);
  auto r = lh5unpack::expandMemory(cut);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.data, std::vector<uint8_t>(2000, 'z'));
  EXPECT_TRUE(hasCaption(r.messages, "AR Error"));
  // Extension sizes that cannot hold an extension header.
  for (uint8_t size : {1, 2}) {
    auto bad = packed;
    size_t h = bad[0];
    bad[2 + h - 2] = size;
    unsigned sum = 0;
    for (size_t i = 2; i < 2 + h; ++i)
      sum += bad[i];
    bad[1] = static_cast<uint8_t>(sum);
    r = lh5unpack::expandMemory(bad);
    ASSERT_FALSE(r.messages.empty());
    EXPECT_EQ(r.messages[0].second, "Can't read");
  }
}

// Lengths that do not make a complete prefix code stop decoding at once:
// nothing is decoded with the broken table.
TEST(DamagedStreams, BadTablesStopDecoding) {
  struct Case {
    const char *what;
    std::vector<uint8_t> literal;  // literal lengths
    std::vector<uint8_t> position = {};
  };
  std::vector<Case> cases = {
      {"incomplete", literalLengths({{'a', 1}, {'b', 2}})},
      {"oversubscribed by a multiple of 2^16", literalLengths({{'a', 1}, {'b', 1}, {'c', 1}, {'d', 1}})},
      {"oversubscribed", literalLengths({{'a', 1}, {'b', 1}, {'c', 2}})},
      {"incomplete position code", literalLengths({{'a', 1}, {256, 1}}), {1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Stream good{{Block{Code::one('g'), Code::one(0), std::vector<Item>(100, Item::lit('g'))}}};
    Block bad{Code::lengths(c.literal), c.position.empty() ? Code::one(0) : Code::lengths(c.position),
              std::vector<Item>(50, Item::lit('a'))};
    Stream s{{good.blocks[0], bad}};
    auto bytes = s.bytes();
    auto packed = lh5test::member("-lh5-", bytes, 150, 0, "b");
    auto r = lh5unpack::expandMemory(packed);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.data, std::vector<uint8_t>(100, 'g'));  // the first block only
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], (std::pair<std::string, std::string>{"AR Error", "Bad table"}));
  }
}

TEST(DamagedStreams, OutOfRangeCountsAndSymbols) {
  // Raw block headers, each broken in one field.
  struct Case {
    const char *what;
    void (*write)(BitWriter &);
  };
  const Case cases[] = {
      {"literal count 511", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 0); w.put(5, 3); w.put(9, 511);
       }},
      {"single literal 510", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 510);
       }},
      {"code-length count 20", [](BitWriter &w) { w.put(16, 1); w.put(5, 20); }},
      {"single code-length symbol 19", [](BitWriter &w) { w.put(16, 1); w.put(5, 0); w.put(5, 19); }},
      {"position count 15", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 'a'); w.put(4, 15);
       }},
      {"single position symbol 14", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 0); w.put(5, 0); w.put(9, 0); w.put(9, 'a'); w.put(4, 0); w.put(4, 14);
       }},
      {"code length above 16", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 2); w.put(16, 0xFFFF);
       }},
      {"zero run past the count", [](BitWriter &w) {
         w.put(16, 1); w.put(5, 0); w.put(5, 2);  // every code-length symbol is "20+ zeros"
         w.put(9, 30); w.put(9, 0);             // 20 zeros into a list of 30: fine
         w.put(9, 200);                          // 220 zeros: past the count
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter w;
    c.write(w);
    for (int i = 0; i < 8; ++i)
      w.put(16, 0xA5A5);
    auto r = lh5unpack::expandMemory(lh5test::member("-lh5-", w.finish(), 1000, 0, "b"));
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.data.empty());
    EXPECT_TRUE(hasCaption(r.messages, "AR Error"));
  }
}

// Cut or corrupted streams end cleanly and never produce more than the
// header's unpacked size.
TEST(DamagedStreams, TruncationAndBitFlips) {
  Stream s{{Block{mixedLiteralCode(), fullPositionCode(), mixedItems(40000, 11)}}};
  auto packed = packedOf(s);
  const size_t headerEnd = 2 + packed[0];
  for (size_t cut = headerEnd; cut < packed.size() - 1; cut += 97) {
    auto r = lh5unpack::expandMemory(std::span(packed).first(cut));
    EXPECT_EQ(r.result, 0) << cut;
    EXPECT_LE(r.data.size(), s.expected().size());
    ASSERT_FALSE(r.messages.empty()) << cut;
  }
  std::mt19937 rng(1);
  for (int i = 0; i < 300; ++i) {
    auto bad = packed;
    size_t at = headerEnd + rng() % (packed.size() - headerEnd - 1);
    bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    auto r = lh5unpack::expandMemory(bad);
    EXPECT_LE(r.data.size(), s.expected().size());
  }
  // A header that promises far more than the stream holds.
  auto big = lh5test::member("-lh5-", s.bytes(), 0xFFFFFFF0u, 0, "big");
  auto r = lh5unpack::expandMemory(big);
  EXPECT_EQ(r.result, 0);
  EXPECT_LT(r.data.size(), s.expected().size() + 70000);
}

TEST(Crc, MatchesBitwiseReference) {
  std::mt19937 rng(4);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 79u, 80u, 127u, 128u,
                   129u, 191u, 192u, 200u, 1000u, 4097u, 70001u}) {
    std::vector<uint8_t> d(n);
    for (auto &b : d)
      b = static_cast<uint8_t>(rng());
    EXPECT_EQ(lh5unpack::crc16(0, d.data(), d.size()), lh5test::crc16(d)) << n;
    // Continued over two pieces split anywhere, the result is the same.
    size_t cut = n / 3;
    EXPECT_EQ(lh5unpack::crc16(lh5unpack::crc16(0, d.data(), cut), d.data() + cut, n - cut),
              lh5test::crc16(d))
        << n;
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(lh5unpack::crc16(0, check, 9), 0xBB3D);  // CRC-16/ARC check value
}
