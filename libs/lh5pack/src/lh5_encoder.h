// The -lh5- compressor: walks the input with the match finder, gathers
// literals and matches into a block buffer, and sends each full block with
// its own Huffman codes. Gives up as soon as the coded output would not be
// smaller than the input read so far (the member is then stored instead).
#pragma once

#include <cstdint>

#include "byte_writer.h"
#include "huffman_builder.h"
#include "lh5pack/pack.h"
#include "match_tree.h"
#include "source_reader.h"

namespace lh5pack {

class Lh5Encoder {
public:
  Lh5Encoder(SourceReader &src, ByteWriter &out, const Options &options, Reporter &report);

  // Compresses the whole input. Done also when the output turned out
  // unpackable (see unpackable()).
  PackStatus run();

  bool unpackable() const { return unpackable_; }
  uint32_t packedSize() const { return packed_; }

private:
  static constexpr unsigned kLiteralSymbols = 510;
  static constexpr unsigned kPositionSymbols = 14;
  static constexpr unsigned kLengthSymbols = 19;

  bool allocateCodeBuffer();
  // The coding loop, built once with the yield countdown and once without,
  // so that a call that never yields has no counting in its hot loop and
  // one that does has a single countdown per position.
  template <bool Yielding>
  void codeAll();
  template <bool Yielding>
  void step() {
    if constexpr (Yielding) {
      if (--untilYield_ == 0)
        yield();
    }
    tree_.advance(src_);
    if (tree_.matchLen > static_cast<unsigned>(tree_.remainder))
      tree_.matchLen = static_cast<unsigned>(tree_.remainder);
  }
  void yield();
  void output(unsigned c, unsigned p);
  void sendBlock();
  void countLengthFreq();
  void writeLengthList(unsigned n, unsigned countBits, int special);
  void writeLiteralLengths();

  void putBits(unsigned n, uint32_t x) {
    acc_ = (acc_ << n) | x;
    accBits_ += n;
    while (accBits_ >= 8) {
      accBits_ -= 8;
      putByte(static_cast<uint8_t>(acc_ >> accBits_));
    }
  }
  void putByte(uint8_t b) {
    if (packed_ < src_.unpacked) {
      out_.put(b);
      ++packed_;
    } else {
      unpackable_ = true;
    }
  }

  SourceReader &src_;
  ByteWriter &out_;
  const Options &options_;
  Reporter &report_;
  MatchTree tree_;
  HuffmanBuilder huffman_;

  Block<uint8_t> buf_;
  size_t bufSize_ = 0;
  size_t outPos_ = 0;
  size_t flagPos_ = 0;
  unsigned mask_ = 0;

  uint16_t cFreq_[2 * kLiteralSymbols - 1] = {};
  uint16_t pFreq_[2 * kPositionSymbols - 1] = {};
  uint16_t tFreq_[2 * kLengthSymbols - 1] = {};
  uint8_t cLen_[kLiteralSymbols] = {};
  uint16_t cCode_[kLiteralSymbols] = {};
  uint8_t ptLen_[kLengthSymbols] = {};
  uint16_t ptCode_[kLengthSymbols] = {};

  uint64_t acc_ = 0;
  unsigned accBits_ = 0;
  uint32_t packed_ = 0;
  bool unpackable_ = false;

  bool yielding_ = false;
  bool ended_ = false;
  uint32_t interval_ = 1;
  uint32_t untilYield_ = 1;
  uint32_t yields_ = 0;
};

}  // namespace lh5pack
