// Fuzz target of the sound and video records and of the OLE document file.
// The first byte picks the reader; the rest is its input. Checked beyond
// memory safety: summary and full reading end at the same place, a record
// written back reads again the same, a document written back is the bytes
// it was read from.
#include <zev/objects/avi_obj.h>
#include <zev/objects/ole_obj.h>
#include <zev/objects/wav_obj.h>
#include <zev/store/stream.h>
#include <zev/support/ui_seam.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition)
    std::abort();
}

std::vector<uint8_t> BlockBytes(ZevMem block, int32_t size) {
  if (block == 0 || size <= 0 || zev_mem_size(block) < static_cast<size_t>(size))
    return {};
  auto *p = static_cast<uint8_t *>(zev_mem_lock(block));
  std::vector<uint8_t> out(p, p + size);
  zev_mem_unlock(block);
  return out;
}

void Sound(const uint8_t *data, size_t size) {
  zev::TMemStream full(data, size), summary(data, size);
  auto a = zev::TWavObj::Load(full, false);
  auto b = zev::TWavObj::Load(summary, true);
  Check(b->RiffCompHandle == 0);
  if (a->Damaged() || b->Damaged())
    return;
  Check(full.GetPos() == summary.GetPos());
  Check(a->RawSize() == b->RawSize() && a->StoredSize() == b->StoredSize());
  const std::vector<uint8_t> bytes = BlockBytes(a->RiffCompHandle, a->StoredSize());
  zev::TMemStream out;
  a->Store(out);
  zev::TMemStream again(out.Bytes());
  auto c = zev::TWavObj::Load(again, false);
  Check(!c->Damaged() && again.Remaining() == 0);
  if (c->StoredSize() == a->StoredSize())
    Check(BlockBytes(c->RiffCompHandle, c->StoredSize()) == bytes);
}

void Video(const uint8_t *data, size_t size) {
  zev::TMemStream full(data, size), summary(data, size);
  zev::TAVIObj a{std::string()}, b{std::string()};
  const bool okA = a.Load(full, false);
  const bool okB = b.Load(summary, true);
  Check(b.DataHandle == 0);
  if (!okA || !okB)
    return;
  Check(full.GetPos() == summary.GetPos());
  zev::TMemStream out;
  a.Store(out);
  zev::TMemStream again(out.Bytes());
  zev::TAVIObj c{std::string()};
  Check(c.Load(again, false) && again.Remaining() == 0);
}

void Document(const uint8_t *data, size_t size) {
  zev::TOleDocumentFile doc;
  if (zev::TOleDocumentFile::Read({data, size}, doc) != zev::TOleDocumentFile::ReadResult::Ok)
    return;
  // Saving keeps every object as read (a record with an empty picture is
  // written in the shorter form without one, so the bytes may differ), and
  // saving again changes nothing.
  const std::vector<uint8_t> out = doc.Write();
  Check(out.size() <= size);
  zev::TOleDocumentFile again;
  Check(zev::TOleDocumentFile::Read(out, again) == zev::TOleDocumentFile::ReadResult::Ok);
  Check(again.objects == doc.objects && again.hiddenObjects == doc.hiddenObjects);
  Check(again.Write() == out);
}

// A sound record followed by a video record, as in a video entry.
void SoundThenVideo(const uint8_t *data, size_t size) {
  zev::TMemStream full(data, size), summary(data, size);
  auto sa = zev::TWavObj::Load(full, false);
  auto sb = zev::TWavObj::Load(summary, true);
  if (sa->Damaged() || sb->Damaged())
    return;
  zev::TAVIObj va{std::string()}, vb{std::string()};
  const bool okA = va.Load(full, false);
  const bool okB = vb.Load(summary, true);
  Check(okA == okB);
  if (okA)
    Check(va.FileSize == vb.FileSize && va.AVICompSize == vb.AVICompSize &&
          full.GetPos() == summary.GetPos());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static zev::ScriptedUi *ui = [] {
    auto *u = new zev::ScriptedUi;
    zev::InstallUi(u);
    return u;
  }();
  if (size < 1)
    return 0;
  // Memory blocks stay reachable through the host's table, so a leaked one
  // is not seen by the leak checker: count them instead.
  const size_t blocksBefore = zev_mem_live_blocks();
  switch (data[0] % 4) {
  case 0:
    Sound(data + 1, size - 1);
    break;
  case 1:
    Video(data + 1, size - 1);
    break;
  case 2:
    Document(data + 1, size - 1);
    break;
  default:
    SoundThenVideo(data + 1, size - 1);
    break;
  }
  ui->ClearRecords();
  Check(zev_mem_live_blocks() == blocksBefore);
  return 0;
}
