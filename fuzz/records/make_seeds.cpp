// Writes the seed corpus of records_fuzzer into the directory given as the
// argument: sound and video records in their stored forms (small, chunk
// boundaries, empty), OLE documents with this system's and foreign data.
#include <zev/objects/avi_obj.h>
#include <zev/objects/ole_obj.h>
#include <zev/objects/wav_obj.h>
#include <zev/store/stream.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The selector goes first because records_fuzzer takes the first byte modulo 4 to pick the reader:
// 0 sound, 1 video, 2 document, 3 a sound followed by a video. The directory must already exist,
// since opening the stream creates only the file.
void Put(const std::string &dir, const std::string &name, uint8_t selector,
         const std::vector<uint8_t> &bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.put(static_cast<char>(selector));
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> SoundRecord(size_t size) {
  zev::TWavObj w;
  std::vector<uint8_t> wave(size);
  // i * 7 alone would repeat every 256 bytes; adding i >> 8 shifts each further block by one, so
  // byte 0 is 0 and byte 256 is 1793 modulo 256, which is 1.
  for (size_t i = 0; i < size; ++i)
    wave[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  w.SetWaveBytes(wave);
  w.AccuCompWav(true, 4);
  zev::TMemStream s;
  w.Store(s);
  return s.Bytes();
}

std::vector<uint8_t> VideoRecord(size_t size) {
  zev::TVideoRecord r;
  // Both size fields and the length of the data must agree, so all three come from the one
  // argument.
  r.fileSize = static_cast<int32_t>(size);
  r.stored.size = static_cast<int32_t>(size);
  r.stored.data.assign(size, 0x41);
  r.stored.present = true;
  auto v = zev::TAVIObj::FromRecord(r);
  zev::TMemStream s;
  v->Store(s);
  return s.Bytes();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Put(dir, "sound-empty", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  Put(dir, "sound-small", 0, SoundRecord(40));
  Put(dir, "sound-16384", 0, SoundRecord(16384));
  Put(dir, "video-small", 1, VideoRecord(100));
  Put(dir, "video-lockfail", 1, {100, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  {
    auto sv = SoundRecord(300);
    auto v = VideoRecord(500);
    // The sound must come first: the reader loads both from one stream and starts the video where
    // the sound ended.
    sv.insert(sv.end(), v.begin(), v.end());
    Put(dir, "sound-video", 3, sv);
  }
  {
    zev::TOleDocumentFile doc;
    zev::TOleObjectRecord a;
    a.w = 64;
    a.h = 48;
    a.data.mimeType = "image/png";
    a.data.bytes = {0x89, 'P', 'N', 'G'};
    // The copy keeps the 64 by 48 size and the type image/png; only order, form and bytes change.
    zev::TOleObjectRecord b = a;
    b.createOrder = 2;
    b.data.form = zev::TOleData::Form::Link;
    b.data.bytes = {'/', 't', 'm', 'p', '/', 'x'};
    doc.objects = {a, b};
    Put(dir, "ole-own", 2, doc.Write());
    zev::TOleObjectRecord c = a;
    c.flags = 6;
    c.data.form = zev::TOleData::Form::Foreign;
    c.data.bytes = {1, 5, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0};
    // Replaces the list, so the link b is absent from this document.
    doc.objects = {a, c};
    doc.hiddenObjects = 1;
    Put(dir, "ole-foreign", 2, doc.Write());
    Put(dir, "ole-empty", 2, {'T', 'P', 'O', 'F', 0, 0});
  }
  return 0;
}
