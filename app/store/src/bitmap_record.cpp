/*
 * Converts one catalog entry between its stored bytes and a TBitmapRecord. Store writes the fields
 * in a fixed order without tags, so Read must take them back in that order and finds later fields
 * through the lengths before them. Sound, video and payload blocks share the chunk helpers, and in
 * a video entry the payload chunks are left out. Read reports damage in the record's own flag, and
 * Load adds a diagnostic for it. ReadTexts works on bytes already in memory and takes out just the
 * texts that a search needs.
 */
#include "zev/store/bitmap_record.h"

#include "zev/store/text.h"

#include <zev/support/diagnostics.h>

#include <algorithm>
#include <cstring>

namespace zev {

namespace {

// Comes to 1064 bytes. Store cuts a longer header to this, while Read keeps a longer one whole and
// marks the record damaged.
constexpr int16_t kHeaderMax = 40 + 4 * 256;

// Cutting at field - 1 leaves at least one zero byte at the end, so an 80-byte field would hold at
// most 79 bytes of text. The zero fill keeps the field's width constant, which the fixed offsets
// in ReadTexts rely on.
void WriteFixedText(TStream &s, const std::string &text, size_t field) {
  std::string bytes(field, '\0');
  const std::string_view cut = CutUtf8(text, field - 1);
  std::memcpy(bytes.data(), cut.data(), cut.size());
  s.Write(bytes.data(), bytes.size());
}

// A failed read leaves zeros and so gives an empty string. A field without a zero byte is taken
// whole and then cut to field - 1 bytes, the limit the writer keeps.
std::string ReadFixedText(TStream &s, size_t field) {
  std::string bytes(field, '\0');
  s.Read(bytes.data(), field);
  const size_t end = bytes.find('\0');
  bytes.resize(end == std::string::npos ? field : end);
  return std::string(CutUtf8(bytes, field - 1));
}

// Writes the chunk count and chunks of `d` (size already written). Data that
// is not there is written as chunk count 0, as for a block that cannot be
// locked.
void WriteChunks(TStream &s, const TChunkedData &d, int32_t size) {
  const std::span<const uint8_t> bytes = d.Bytes();
  if (size < 0 || (size > 0 && static_cast<int64_t>(bytes.size()) < size)) {
    s.WriteU16(0);
    return;
  }
  // Rounding down and adding one means the last chunk may be empty. With a chunk size of 100, 250
  // bytes give 3 chunks (100, 100, 50), 200 bytes also give 3 (100, 100, 0), and 0 bytes give one
  // empty chunk.
  const int64_t count = size / kChunkSize + 1;
  s.WriteU16(static_cast<uint16_t>(count));
  int64_t done = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t n = std::min<int64_t>(kChunkSize, size - done);
    s.Write(bytes.data() + done, static_cast<size_t>(n));
    done += n;
  }
}

// Writes a size field and its chunks; with the bytes missing, size 0 and
// chunk count 0 are written (a block that cannot be locked).
void WriteSizedChunks(TStream &s, const TChunkedData &d, int32_t size) {
  // The size is written here and not by the caller, so that a missing block gets a size of 0 that
  // agrees with its chunk count.
  const bool available = size >= 0 && static_cast<int64_t>(d.Bytes().size()) >= size;
  if (!available) {
    s.WriteI32(0);
    s.WriteU16(0);
    return;
  }
  s.WriteI32(size);
  WriteChunks(s, d, size);
}

// Reads a chunk count and the chunks of a `size`-byte block. Chunks past the
// size are empty; a count short of the size leaves the rest unread (zero).
bool ReadChunks(TStream &s, TChunkedData &d, bool summaryOnly) {
  // The caller must have set d.size from the record. The stored count can only shorten the read:
  // with a chunk size of 100, size 250 and count 2 make wanted 200, and the last 50 bytes stay
  // zero.
  const int64_t count = s.ReadU16();
  const int64_t size = std::max<int32_t>(d.size, 0);
  const int64_t wanted = std::min<int64_t>(size, count * kChunkSize);
  const int64_t here = s.GetPos();
  if (wanted > s.Remaining() || here < 0)
    return false;
  // A size larger than the whole stream cannot be a real one: the record is
  // damaged whether or not its bytes are read now.
  const int64_t total = s.GetSize();
  // This also bounds the allocation below by the length of the stream.
  if (size > total)
    return false;
  // The seek has to land just after the last chunk, because the next block's fields are read from
  // there. d.size stays set, so a summary still knows how large the block is.
  if (summaryOnly) {
    s.Seek(here + wanted);
    d.present = false;
    return true;
  }
  // The bytes the chunks do not cover stay zero, as in a fresh block.
  d.data.assign(static_cast<size_t>(size), 0);
  int64_t done = 0;
  for (int64_t i = 0; i < count && done < wanted; ++i) {
    const int64_t n = std::min<int64_t>(kChunkSize, wanted - done);
    s.Read(d.data.data() + done, static_cast<size_t>(n));
    done += n;
  }
  d.present = true;
  return true;
}

// Assembles a little-endian number, so bytes 0x18 0x00 at offset 14 give 24. A header too short
// for the field gives 0, the same as a stored 0.
uint32_t HeaderField(const std::vector<uint8_t> &h, size_t offset, size_t width) {
  if (h.size() < offset + width)
    return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint32_t>(h[offset + i]) << (8 * i);
  return v;
}

}  // namespace

void TBitmapRecord::Store(TStream &s) const {
  s.WriteI32(versionTag);
  WriteFixedText(s, fileName, kFileNameField);
  WriteFixedText(s, imageName, kImageNameField);
  s.WriteI16(imageType);
  s.WriteU8(kind);
  s.WriteU8(method);
  s.WriteI16(greyJpeg);
  s.WriteI16(1);  // page count: always 1 on disk
  s.WriteI16(sound ? 1 : 0);
  s.WriteI16(video ? 1 : 0);
  const std::string_view n = CutUtf8(note, kNoteMax);
  s.WriteI16(static_cast<int16_t>(n.size()));
  s.Write(n.data(), n.size());
  const size_t m = std::min<size_t>(header.size(), kHeaderMax);
  s.WriteI16(static_cast<int16_t>(m));
  s.Write(header.data(), m);
  s.WriteI32(oleDataSize);
  s.WriteI16(oleWidth);
  s.WriteI16(oleHeight);
  s.WriteI32(static_cast<int32_t>(thumbnail.size()));
  s.Write(thumbnail.data(), thumbnail.size());
  s.WriteI32(payload.size);
  if (sound) {
    s.WriteI32(sound->riffSize);
    // With no stored size set, riffSize serves as the length, and WriteSizedChunks then checks
    // that this many bytes are really there.
    const int32_t comp = sound->stored.size != 0 ? sound->stored.size : sound->riffSize;
    WriteSizedChunks(s, sound->stored, comp);
  }
  if (video) {
    s.WriteI32(video->fileSize);
    const int32_t comp = video->stored.size != 0 ? video->stored.size : video->fileSize;
    WriteSizedChunks(s, video->stored, comp);
    // payload.size has been written above even for a video, but its chunks are not, and Read
    // expects none.
    return;
  }
  if (kind == kMetafile && metafile) {
    s.WriteI32(metafile->dataSize);
    s.WriteI32(metafile->firstStoredSize != 0 ? metafile->firstStoredSize : metafile->dataSize);
    s.WriteI16(metafile->width);
    s.WriteI16(metafile->height);
  }
  WriteChunks(s, payload, payload.size);
}

TBitmapRecord TBitmapRecord::Read(TStream &s, bool summaryOnly) {
  TBitmapRecord r;
  // The stream resets its status after each error, so comparing this count at the end is what
  // reveals a short read that the length checks did not catch.
  const uint64_t failuresBefore = s.FailureCount();
  auto fail = [&r]() {
    r.damaged = true;
    return r;
  };
  // The fixed part runs through the note length, so the reads up to there are covered by this one
  // check.
  if (s.Remaining() < kFixedPartSize)
    return fail();
  r.versionTag = s.ReadI32();
  r.fileName = ReadFixedText(s, kFileNameField);
  r.imageName = ReadFixedText(s, kImageNameField);
  r.imageType = s.ReadI16();
  r.kind = s.ReadU8();
  r.method = s.ReadU8();
  r.greyJpeg = s.ReadI16();
  (void)s.ReadI16();  // page count: read back as 1
  const bool hasSound = s.ReadI16() == 1;
  const bool hasVideo = s.ReadI16() == 1;

  const int16_t n = s.ReadI16();
  // Each length is checked against the bytes left before it sizes a buffer. A bad one ends the
  // parse, since the start of the next field is then unknown. A note that is merely too long is
  // consumed in full, so reading goes on with the record marked damaged.
  if (n < 0 || n > s.Remaining())
    return fail();
  if (n > 0) {
    std::string note(static_cast<size_t>(n), '\0');
    s.Read(note.data(), note.size());
    r.note = std::string(CutUtf8(note, kNoteMax));
    if (n > static_cast<int16_t>(kNoteMax))
      r.damaged = true;
  }
  const int16_t m = s.ReadI16();
  if (m < 0 || m > s.Remaining())
    return fail();
  if (m > kHeaderMax)
    r.damaged = true;
  r.header.resize(static_cast<size_t>(m));
  s.Read(r.header.data(), r.header.size());
  r.oleDataSize = s.ReadI32();
  r.oleWidth = s.ReadI16();
  r.oleHeight = s.ReadI16();
  const int32_t t = s.ReadI32();
  if (t < 0 || t > s.Remaining())
    return fail();
  if (t > 0) {
    r.thumbnail.resize(static_cast<size_t>(t));
    s.Read(r.thumbnail.data(), r.thumbnail.size());
  }
  r.payload.size = s.ReadI32();
  // Parsing can go on, because ReadChunks takes a negative size as 0 and still consumes the chunk
  // count.
  if (r.payload.size < 0)
    r.damaged = true;
  if (hasSound) {
    TSoundRecord snd;
    snd.riffSize = s.ReadI32();
    snd.stored.size = s.ReadI32();
    if (!ReadChunks(s, snd.stored, summaryOnly))
      return fail();
    r.sound = std::move(snd);
  }
  if (hasVideo) {
    TVideoRecord vid;
    vid.fileSize = s.ReadI32();
    vid.stored.size = s.ReadI32();
    if (!ReadChunks(s, vid.stored, summaryOnly))
      return fail();
    r.video = std::move(vid);
  } else {
    if (r.kind == kMetafile) {
      TMetafileRecord meta;
      meta.dataSize = s.ReadI32();
      meta.firstStoredSize = s.ReadI32();
      meta.width = s.ReadI16();
      meta.height = s.ReadI16();
      r.metafile = meta;
    }
    if (!ReadChunks(s, r.payload, summaryOnly))
      return fail();
  }
  if (s.FailureCount() != failuresBefore)
    r.damaged = true;
  return r;
}

bool TBitmapRecord::ReadTexts(std::span<const uint8_t> body, std::string &fileName, std::string &key,
                              std::string &note) {
  // Cleared first because a caller may reuse its strings from record to record, and a false return
  // must not leave the previous texts in them.
  fileName.clear();
  key.clear();
  note.clear();
  // The body starts after the record's type number, so the file name follows the 4-byte version
  // tag. The note length is the last 2 bytes of the fixed part, with the note right behind it.
  constexpr size_t kFileAt = 4, kKeyAt = kFileAt + kFileNameField, kNoteLengthAt = kFixedPartSize - 2;
  if (body.size() < static_cast<size_t>(kFixedPartSize))
    return false;
  const auto n = static_cast<int16_t>(body[kNoteLengthAt] | body[kNoteLengthAt + 1] << 8);
  if (n < 0 || body.size() < static_cast<size_t>(kFixedPartSize) + static_cast<size_t>(n))
    return false;
  auto text = [&body](size_t at, size_t field) {
    std::string_view bytes(reinterpret_cast<const char *>(body.data()) + at, field);
    bytes = bytes.substr(0, bytes.find('\0'));
    return std::string(CutUtf8(bytes, field - 1));
  };
  fileName = text(kFileAt, kFileNameField);
  key = text(kKeyAt, kImageNameField);
  note = std::string(CutUtf8(
      std::string_view(reinterpret_cast<const char *>(body.data()) + kFixedPartSize, static_cast<size_t>(n)),
      kNoteMax));
  return true;
}

std::unique_ptr<TStreamable> TBitmapRecord::Load(TStream &stream) {
  // A damaged record is still returned with whatever fields were read, so callers must look at its
  // damaged flag.
  auto record = std::make_unique<TBitmapRecord>(Read(stream, LoadSummaryOnly()));
  if (record->damaged)
    RecordDiagnostic("TBitmapObj.Load", "damaged record", 0);
  return record;
}

int16_t TBitmapRecord::BitsPerPixel() const {
  return static_cast<int16_t>(HeaderField(header, 14, 2));
}
int32_t TBitmapRecord::HeaderWidth() const { return static_cast<int32_t>(HeaderField(header, 4, 4)); }
// The cast restores the sign, so four bytes of 0xFF give -1.
int32_t TBitmapRecord::HeaderHeight() const { return static_cast<int32_t>(HeaderField(header, 8, 4)); }
int32_t TBitmapRecord::HeaderImageSize() const {
  return static_cast<int32_t>(HeaderField(header, 20, 4));
}

}  // namespace zev
