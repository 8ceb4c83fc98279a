// Writes the seed corpus of the store fuzz target: small real databases
// (empty, several entries with every record part, deleted and replaced
// entries, behind an executable image, with a damaged index).
#include <zev/store/bitmap_record.h>
#include <zev/store/rez_file.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace zev;

namespace {

// Runs fill on a database over an empty memory stream and returns the stream's bytes. The flush
// comes before the bytes are taken, so that pending changes are in them. The cast holds because
// Init was given a TMemStream.
std::vector<uint8_t> Db(void (*fill)(TRezFile &)) {
  auto f = TRezFile::Init(std::make_unique<TMemStream>(), TRezRecovery::Rebuild);
  fill(*f);
  f->Flush();
  return static_cast<TMemStream &>(f->Stream()).Bytes();
}

TBitmapRecord Entry(const std::string &key, int payload) {
  TBitmapRecord r;
  r.imageName = key;
  r.fileName = "/pics/" + key + ".bmp";
  r.note = "note of " + key;
  r.method = 2;
  // A 40-byte header and 16 colours of 4 bytes, 104 bytes in all, matching the 4 bits per pixel
  // set at offset 14. The image size at offset 20 gets only its lowest byte, so payload must stay
  // below 256 to agree with it.
  r.header.assign(40 + 4 * 16, 0);
  r.header[0] = 40;
  r.header[4] = 32;
  r.header[8] = 24;
  r.header[14] = 4;
  r.header[20] = static_cast<uint8_t>(payload);
  r.thumbnail.assign(20, 0x49);
  r.payload.size = payload;
  r.payload.data.assign(static_cast<size_t>(payload), 0xAB);
  r.payload.present = true;
  return r;
}

// No selector byte here: the store targets take the whole input as the database.
void Write(const std::string &dir, const char *name, const std::vector<uint8_t> &bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_store_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  EnsureStoreTypes();
  // A file of zero bytes, not a database without entries.
  Write(dir, "empty.bif", {});
  Write(dir, "one.bif", Db([](TRezFile &f) { f.Put(Entry("ONE", 30), "ONE"); }));
  // The second "a" replaces 20 payload bytes with 7, and "c" is deleted, which leaves the keys "a"
  // and "b".
  const auto many = Db([](TRezFile &f) {
    f.Put(Entry("b", 10), "b");
    f.Put(Entry("a", 20), "a");
    f.Put(Entry("c", 5), "c");
    f.Put(Entry("a", 7), "a");
    f.Delete("c");
  });
  Write(dir, "replaced_deleted.bif", many);
  Write(dir, "parts.bif", Db([](TRezFile &f) {
          auto s = Entry("sound", 8);
          s.sound = TSoundRecord{12, {12, std::vector<uint8_t>(12, 1), true}};
          f.Put(s, "sound");
          auto v = Entry("video", 0);
          v.kind = TBitmapRecord::kVideo;
          v.video = TVideoRecord{9, {9, std::vector<uint8_t>(9, 2), true}};
          f.Put(v, "video");
          auto m = Entry("meta", 6);
          m.kind = TBitmapRecord::kMetafile;
          m.metafile = TMetafileRecord{6, 6, 10, 20};
          f.Put(m, "meta");
          auto o = Entry("ole", 4);
          o.kind = TBitmapRecord::kOle;
          f.Put(o, "ole");
        }));
  // A DOS header whose page count at offset 4 is 1: one page of 512 bytes, so the image ends
  // exactly where the database is appended.
  std::vector<uint8_t> mz(512, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  mz[4] = 1;
  mz.insert(mz.end(), many.begin(), many.end());
  Write(dir, "behind_mz.bif", mz);
  auto damaged = many;
  // Bytes 8 and 9 form a little-endian offset, and the byte there is overwritten: 0x34 and 0x12
  // would select offset 0x1234.
  damaged[static_cast<size_t>(damaged[8] | damaged[9] << 8)] = 0x7F;
  Write(dir, "damaged_index.bif", damaged);
  return 0;
}
