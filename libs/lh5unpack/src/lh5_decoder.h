// Decoder of the -lh5- (and -lh4-) bit stream: blocks of static Huffman codes
// for literals/lengths and positions over an 8192-byte dictionary. Output is
// produced into a caller's ring buffer that doubles as the dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bit_input.h"
#include "huffman_decoder.h"

namespace lh5unpack {

class Lh5Decoder {
public:
  static constexpr unsigned kLiteralSymbols = 510;  // 256 bytes + lengths 3..256
  static constexpr unsigned kPositionSymbols = 14;
  static constexpr unsigned kLengthSymbols = 19;
  // The ring is larger than the dictionary so that pieces can be written in
  // big writes; any multiple of 8192 decodes the same bytes.
  static constexpr size_t kRingSize = 1u << 16;
  static constexpr size_t kRingMask = kRingSize - 1;
  // Bytes the ring must have past kRingSize: copies move eight bytes at a
  // time and may write (never read as output) a few bytes past a match.
  static constexpr size_t kRingSlack = 16;
  static constexpr size_t kMaxMatch = 256;

  enum class Failure { None, BadTable, Truncated };

  explicit Lh5Decoder(BitInput &in) : in_(in) {}

  // Produces n bytes into ring[at .. at + n) (at + n <= kRingSize). Returns
  // the number produced; fewer than n only after a failure.
  size_t fill(uint8_t *ring, size_t at, size_t n);

  Failure failure() const { return failure_; }

private:
  bool readBlockHeader();
  bool readLengthList(HuffmanDecoder<kLengthSymbols, 8> &code, unsigned countBits,
                      unsigned symbols, int special);
  bool readLiteralLengths();
  size_t fastRun(uint8_t *ring, size_t o, size_t end, BitInput::Window &w);
  // The distance code and its extra bits of a match, taken from `w` (which
  // holds at least 28 bits): the match starts position + 1 bytes back.
  [[gnu::always_inline]] uint32_t matchPosition(BitInput::Window &w) const;

  BitInput &in_;
  static constexpr unsigned kLiteralTableBits = 12;
  HuffmanDecoder<kLiteralSymbols, kLiteralTableBits> literal_;
  HuffmanDecoder<kLengthSymbols, 8> small_;  // code lengths, then positions
  uint32_t blockLeft_ = 0;
  uint32_t pendingLen_ = 0;
  size_t pendingSrc_ = 0;
  Failure failure_ = Failure::None;
};

}  // namespace lh5unpack
