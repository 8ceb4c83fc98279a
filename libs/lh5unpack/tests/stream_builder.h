// Test helper: writes -lh5- streams and level-1 members by hand, so that the
// decoder can be fed code shapes, block layouts and headers that our own
// packer never produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lh5test {

class BitWriter {
public:
  void put(unsigned n, uint32_t v) {
    for (unsigned i = n; i-- > 0;) {
      acc_ = static_cast<uint8_t>((acc_ << 1) | ((v >> i) & 1u));
      if (++fill_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        fill_ = 0;
      }
    }
  }
  std::vector<uint8_t> finish() {
    std::vector<uint8_t> out = bytes_;
    if (fill_)
      out.push_back(static_cast<uint8_t>(acc_ << (8 - fill_)));
    return out;
  }

private:
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  unsigned fill_ = 0;
};

inline std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t> &len) {
  uint32_t count[17] = {};
  for (auto l : len)
    ++count[l];
  count[0] = 0;
  uint32_t start[18] = {};
  for (int i = 1; i <= 16; ++i)
    start[i + 1] = (start[i] + count[i]) << 1;
  std::vector<uint16_t> code(len.size());
  for (size_t i = 0; i < len.size(); ++i)
    code[i] = len[i] ? static_cast<uint16_t>(start[len[i]]++) : 0;
  return code;
}

// A Huffman code given by its lengths, or a one-symbol code (no bits).
struct Code {
  std::vector<uint8_t> len;  // empty for a one-symbol code
  unsigned single = 0;
  static Code one(unsigned symbol) { return Code{{}, symbol}; }
  static Code lengths(std::vector<uint8_t> l) { return Code{std::move(l), 0}; }
  void write(BitWriter &w, unsigned symbol) const {
    if (len.empty())
      return;
    auto codes = canonicalCodes(len);
    w.put(len[symbol], codes[symbol]);
  }
};

// Literal/length code lengths over the 510 symbols from a sparse list.
inline std::vector<uint8_t> literalLengths(std::initializer_list<std::pair<unsigned, uint8_t>> l) {
  std::vector<uint8_t> len(510, 0);
  for (auto [s, n] : l)
    len[s] = n;
  return len;
}

// One item of a block: a literal byte, or a match of length 3..256 at
// distance 1..8192.
struct Item {
  unsigned length;  // 0 for a literal
  unsigned value;   // the byte, or the distance
  static Item lit(unsigned b) { return {0, b}; }
  static Item match(unsigned length, unsigned distance) { return {length, distance}; }
};

inline void writeLengthList(BitWriter &w, const std::vector<uint8_t> &len, unsigned countBits,
                            int special) {
  unsigned n = static_cast<unsigned>(len.size());
  while (n > 0 && len[n - 1] == 0)
    --n;
  w.put(countBits, n);
  unsigned i = 0;
  while (i < n) {
    unsigned k = len[i++];
    if (k <= 6)
      w.put(3, k);
    else
      w.put(k - 3, (1u << (k - 3)) - 2);
    if (static_cast<int>(i) == special) {
      while (i < 6 && i < n && len[i] == 0)
        ++i;
      w.put(2, (i - 3) & 3);
    }
  }
}

struct Block {
  Code literal;
  Code position;
  std::vector<Item> items;
  // Code-length code used to send literal lengths; default: all 19 symbols
  // with lengths 4 and 5.
  std::vector<uint8_t> lengthCode = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
  bool zeroRuns = true;       // send zero runs with symbols 1 and 2
  int countOverride = -1;     // symbol count to write instead of items.size()

  void write(BitWriter &w) const {
    w.put(16, countOverride >= 0 ? static_cast<unsigned>(countOverride)
                                 : static_cast<unsigned>(items.size()));
    if (literal.len.empty()) {
      w.put(5, 0);
      w.put(5, 0);
      w.put(9, 0);
      w.put(9, literal.single);
    } else {
      writeLengthList(w, lengthCode, 5, 3);
      auto tcodes = canonicalCodes(lengthCode);
      auto t = [&](unsigned s) { w.put(lengthCode[s], tcodes[s]); };
      unsigned n = 510;
      while (n > 0 && literal.len[n - 1] == 0)
        --n;
      w.put(9, n);
      for (unsigned i = 0; i < n;) {
        if (literal.len[i] != 0) {
          t(literal.len[i] + 2u);
          ++i;
          continue;
        }
        unsigned run = 1;
        while (i + run < n && literal.len[i + run] == 0)
          ++run;
        if (!zeroRuns || run <= 2) {
          t(0);
          ++i;
        } else if (run <= 18) {
          t(1);
          w.put(4, run - 3);
          i += run;
        } else {
          unsigned r = run < 20 ? 18 : run;  // 19 zeros: 18 now and 1 more
          if (r == 18) {
            t(1);
            w.put(4, 15);
          } else {
            t(2);
            w.put(9, r - 20);
          }
          i += r;
        }
      }
    }
    if (position.len.empty()) {
      w.put(4, 0);
      w.put(4, position.single);
    } else {
      writeLengthList(w, position.len, 4, -1);
    }
    for (const Item &it : items) {
      if (it.length == 0) {
        literal.write(w, it.value);
        continue;
      }
      literal.write(w, it.length + 253);
      unsigned p = it.value - 1;
      unsigned k = 0;
      for (unsigned q = p; q; q >>= 1)
        ++k;
      position.write(w, k);
      if (k > 1)
        w.put(k - 1, p & ((1u << (k - 1)) - 1));
    }
  }
};

// Expected output of a list of items (matches before the start read zeros,
// as the decoder's dictionary starts zero-filled).
inline void applyItems(std::vector<uint8_t> &out, const std::vector<Item> &items) {
  for (const Item &it : items) {
    if (it.length == 0) {
      out.push_back(static_cast<uint8_t>(it.value));
      continue;
    }
    for (unsigned j = 0; j < it.length; ++j) {
      size_t at = out.size();
      out.push_back(at >= it.value ? out[at - it.value] : 0);
    }
  }
}

inline uint16_t crc16(const std::vector<uint8_t> &d) {
  unsigned c = 0;
  for (uint8_t b : d) {
    c ^= b;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

// A level-1 member (with end marker) around `data`.
inline std::vector<uint8_t> member(const std::string &method, const std::vector<uint8_t> &data,
                                   uint32_t unpacked, uint16_t crc, const std::string &name,
                                   const std::vector<std::vector<uint8_t>> &ext = {}) {
  std::vector<uint8_t> h;
  auto p32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  size_t extTotal = 0;
  for (auto &e : ext)
    extTotal += e.size() + 3;
  h.insert(h.end(), method.begin(), method.end());
  p32(static_cast<uint32_t>(data.size() + extTotal));
  p32(unpacked);
  p32(0);
  h.push_back(0x20);
  h.push_back(1);
  h.push_back(static_cast<uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  h.push_back(static_cast<uint8_t>(crc));
  h.push_back(static_cast<uint8_t>(crc >> 8));
  h.push_back(0x20);
  auto p16 = [](std::vector<uint8_t> &v, size_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  p16(h, ext.empty() ? 0 : ext[0].size() + 3);
  unsigned sum = 0;
  for (auto b : h)
    sum += b;
  std::vector<uint8_t> out;
  out.reserve(2 + h.size() + extTotal + data.size() + 1);
  out.push_back(static_cast<uint8_t>(h.size()));
  out.push_back(static_cast<uint8_t>(sum));
  for (uint8_t b : h)
    out.push_back(b);
  for (size_t i = 0; i < ext.size(); ++i) {
    out.push_back(0x7F);  // an extension type nobody reads
    out.insert(out.end(), ext[i].begin(), ext[i].end());
    p16(out, i + 1 < ext.size() ? ext[i + 1].size() + 3 : 0);
  }
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(0);
  return out;
}

}  // namespace lh5test
