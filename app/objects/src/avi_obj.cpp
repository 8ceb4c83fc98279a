/*
 * Keeps one video clip in two forms: a memory block with its stored bytes, and a file on disk that
 * MCI command strings open, show and play. Packing reads the clip file into the block; expanding
 * writes the block to a scratch file and, if asked, opens it. Loading and storing move only the
 * block and its two sizes. An opened clip uses the single alias NewAVI, so a pointer shared by the
 * objects tells which one holds it, and opening another clip takes it over. Playback calls send no
 * command while no clip is open.
 */
#include "zev/objects/avi_obj.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include <lh5pack/lh5pack.h>
#include <lh5unpack/lh5unpack.h>
#include <zev/mci/mci.h>

#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/scratch.h>
#include <zev/support/text_routines.h>
#include <zev/support/ui_seam.h>

#include "media_chunks.h"
#include "mci_send.h"
#include "zev/objects/file_helpers.h"

namespace zev {

namespace {

constexpr int16_t kYieldInterval = 1024;

// The last error number of a video command.
uint32_t lastMciError = 0;
// The clip open under "NewAVI", if any: opening another one closes it.
TAVIObj *aliasOwner = nullptr;

// The numbers of a reply ("0 0 320 240").
std::vector<int> Numbers(const std::string &reply) {
  std::vector<int> out;
  size_t i = 0;
  while (i < reply.size()) {
    // stoi skips leading spaces and counts them in used, so i lands just behind the number it
    // read.
    size_t used = 0;
    try {
      out.push_back(std::stoi(reply.substr(i), &used));
    } catch (...) {
      // stoi throws for text without a number and for a value outside int. Either ends the list
      // but keeps what came before, so "12 abc" gives {12} and an empty reply gives an empty list;
      // callers must check the size.
      break;
    }
    i += used;
    while (i < reply.size() && reply[i] == ' ')
      ++i;
  }
  return out;
}

void FreeBlock(ZevMem &block) {
  if (block != 0)
    SafeGlobalFree(block);
  // The caller's handle is cleared through the reference, so a second call on it frees nothing.
  block = 0;
}

// Deletes a numbered scratch file when the step ends (also when the packer
// ends the thread from inside and the frames are unwound).
struct RemoveOnExit {
  const char *prefix;
  unsigned number;
  ~RemoveOnExit() { RemoveTempFile(prefix, number); }
};

}  // namespace

// Takes only the sizes; the clip is neither read nor opened here. AVICompSize starts out equal to
// FileSize although there is no block yet.
TAVIObj::TAVIObj(std::string path) : FileName(std::move(path)) {
  if (FileExists(FileName)) {
    FileSize = DOSFileSize(FileName);
    AVICompSize = FileSize;
  }
}

// Uses the scratch name that the summary branch of Load compares with FileName before it deletes
// anything.
std::unique_ptr<TAVIObj> TAVIObj::ForLoading() {
  return std::make_unique<TAVIObj>(TempFileName("AVd", 5));
}

TAVIObj::~TAVIObj() {
  // Closing comes first because it also clears aliasOwner, which would otherwise go on pointing at
  // a destroyed object.
  CloseAVI();
  FreeBlock(DataHandle);
}

bool TAVIObj::Load(TStream &stream) { return Load(stream, LoadSummaryOnly()); }

bool TAVIObj::Load(TStream &s, bool summaryOnly) {
  damaged_ = false;
  // Ten bytes are the shortest record: two 4-byte sizes and a 2-byte zero, just what Store writes
  // for an empty video.
  if (s.Remaining() < 10) {
    damaged_ = true;
    return false;
  }
  // Taken before the first read, so that failures the stream had earlier do not count against this
  // clip.
  const uint64_t failuresBefore = s.FailureCount();
  FileSize = s.ReadI32();
  AVICompSize = s.ReadI32();
  // A negative size leaves no usable chunk length, so both sizes are raised to at least zero and
  // no chunk is read.
  if (FileSize < 0 || AVICompSize < 0) {
    FileSize = std::max<int32_t>(FileSize, 0);
    AVICompSize = std::max<int32_t>(AVICompSize, 0);
    (void)s.ReadU16();
    damaged_ = true;
    return false;
  }
  if (summaryOnly) {
    // The place in the stream is kept. A leftover expanded copy of an
    // earlier load goes; only the loading scratch name is ever deleted.
    if (media::ReadChunks(s, AVICompSize, nullptr) != media::ChunkRead::Ok)
      damaged_ = true;
    if (FileName == TempFileName("AVd", 5))
      RemoveTempFile("AVd", 5);
    return !damaged_;
  }
  // The old block belongs to the sizes just overwritten, so it goes before the new bytes arrive.
  FreeBlock(DataHandle);
  bool noMemory = false;
  const media::ChunkRead r = media::LoadChunks(s, AVICompSize, DataHandle, noMemory);
  if (noMemory)
    AppMessageBox("LoadHandle = 0", "TAVIObj.Load", ZEV_MB_OK);
  if (r != media::ChunkRead::Ok || s.FailureCount() != failuresBefore)
    damaged_ = true;
  return !damaged_;
}

void TAVIObj::Store(TStream &s) {
  if (DataHandle == 0) {
    AppMessageBox("DataHandle = 0", "TAVIObj::Store", ZEV_MB_OK);
    // The entry has already announced a video: an empty record keeps it
    // readable.
    s.WriteI32(0);
    s.WriteI32(0);
    s.WriteU16(0);
    return;
  }
  s.WriteI32(FileSize);
  bool written = false;
  {
    TMemLock lock(DataHandle);
    // AVICompSize counts the bytes the block really holds; a zero size can
    // stand for FileSize only where that is no byte either.
    const int32_t size = AVICompSize;
    // A zero AVICompSize is accepted only for a clip that is itself empty: 0 with FileSize 5000 is
    // refused, 0 with FileSize 0 is written. The block must also really hold as many bytes as the
    // size says.
    if (lock.data() != nullptr && (size != 0 || FileSize == 0) && media::ChunkCountFits(size) &&
        lock.Holds(static_cast<size_t>(size))) {
      AVICompSize = size;
      s.WriteI32(AVICompSize);
      media::WriteChunks(s, lock.data(), AVICompSize);
      written = true;
    }
  }
  if (!written) {
    // FileSize is already in the stream, so a zero size and a zero 16-bit value complete the
    // record in the shape Load expects.
    AVICompSize = 0;
    s.WriteI32(0);
    s.WriteU16(0);
    AppMessageBox("PStoreBits = nil", "Error writing!", ZEV_MB_OK);
  }
}

TVideoRecord TAVIObj::ToRecord() const {
  TVideoRecord r;
  r.fileSize = FileSize;
  r.stored.size = AVICompSize;
  if (DataHandle != 0) {
    const int32_t size = AVICompSize;
    TMemLock lock(DataHandle);
    // The record gets a copy of the bytes and is marked present only when the block holds them
    // all. Otherwise just the two sizes go along.
    if (size >= 0 && (size != 0 || FileSize == 0) && lock.Holds(static_cast<size_t>(size))) {
      r.stored.size = size;
      r.stored.data.assign(lock.data(), lock.data() + size);
      r.stored.present = true;
    }
  }
  return r;
}

std::unique_ptr<TAVIObj> TAVIObj::FromRecord(const TVideoRecord &record) {
  auto v = ForLoading();
  v->FileSize = std::max<int32_t>(record.fileSize, 0);
  v->AVICompSize = std::max<int32_t>(record.stored.size, 0);
  if (record.stored.present) {
    // The shorter of the two lengths wins: a record that says 1000 but carries 800 bytes gives a
    // block of 800, and AVICompSize is set to 800 below. The extra byte in the request keeps it
    // above zero for an empty clip.
    const size_t n = std::min<size_t>(record.stored.data.size(), static_cast<size_t>(v->AVICompSize));
    TMemBlock block(zev_mem_alloc(n + 1));
    TMemLock lock(block.get());
    if (lock.Holds(n)) {
      if (n > 0)
        std::memcpy(lock.data(), record.stored.data.data(), n);
      // The object takes over the block only once it is filled. When the block cannot hold the
      // bytes, the object is still returned, with its sizes but without data.
      v->DataHandle = block.release();
      v->AVICompSize = static_cast<int32_t>(n);
    }
  }
  return v;
}

// Once expand has run, the scratch copy stands for the clip; before that it is the file the object
// was made with.
const std::string &TAVIObj::ClipPath() const { return playPath_.empty() ? FileName : playPath_; }

bool TAVIObj::AccuComp(bool compress, int16_t storeFormat, TPackProgress progress) {
  return compress ? pack(storeFormat, progress) : expand(storeFormat);
}

// Reads the clip file into a new DataHandle, by way of a packed scratch file unless the format is
// raw. The old block and its size are replaced only after the new one has been read, so a failing
// step leaves the stored form as it was.
bool TAVIObj::pack(int16_t storeFormat, TPackProgress progress) {
  const std::string packed = TempFileName("AVd", 1);
  if (packed.empty()) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "no scratch directory", 0);
    return false;
  }
  RemoveTempFile("AVd", 1);
  RemoveOnExit cleanup{"AVd", 1};
  // A clip loaded from the database lives in its expanded copy.
  const std::string clip = ClipPath();
  if (!FileExists(clip)) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "clip file missing", 0);
    return false;
  }
  std::string source = clip;
  if (storeFormat != kFormatRaw) {
    const int16_t r =
        AR_COMPRESS(packed.c_str(), clip.c_str(), "", progress, kYieldInterval, 0);
    if (r != LH5PACK_OK) {
      RecordDiagnostic("TAVIObj::AccuCompressAVI", "AR_COMPRESS failed", r);
      return false;
    }
    source = packed;
  }
  int32_t size = 0;
  const ZevMem block = ReadMemFileHandle(source, size);
  if (block == 0) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "(AccuCompressAVI) DataHandle = 0", AVICompSize);
    return false;
  }
  FreeBlock(DataHandle);
  DataHandle = block;
  AVICompSize = size;
  // A size already known is kept. A missing one is taken from the clip, not from the packed file.
  if (FileSize <= 0)
    FileSize = DOSFileSize(clip);
  return true;
}

// Writes the block to the scratch clip, directly when the format is raw and otherwise through a
// packed scratch file, since AR_DECOMPRESS works on paths. DataHandle itself is kept.
bool TAVIObj::expand(int16_t storeFormat) {
  if (DataHandle == 0) {
    AppMessageBox("DataHandle = 0", "TAVIObj::AccuCompressAVI", ZEV_MB_OK);
    return false;
  }
  const std::string play = TempFileName("AVs", 2);
  const std::string packed = TempFileName("AVd", 1);
  if (play.empty() || packed.empty()) {
    RecordDiagnostic("TAVIObj::AccuCompressAVI", "no scratch directory", 0);
    return false;
  }
  // The scratch file written next may be the very clip that is open now, so it is closed first.
  CloseAVI();
  if (storeFormat == kFormatRaw) {
    if (!WriteMemFileHandle(play, DataHandle, AVICompSize))
      return false;
  } else {
    RemoveOnExit cleanup{"AVd", 1};
    if (!WriteMemFileHandle(packed, DataHandle, AVICompSize))
      return false;
    if (AR_DECOMPRESS(packed.c_str(), FileName.c_str(), play.c_str()) != 1) {
      RecordDiagnostic("TAVIObj::AccuCompressAVI", "AR_DECOMPRESS failed", 0);
      return false;
    }
  }
  // Set before the open is tried: even if the driver refuses the clip, ClipPath gives the expanded
  // copy, and Export can still use it.
  playPath_ = play;
  if (OpenAfterExpanding && !OpenAVI(play)) {
    AppMessageBox("Could NOT Open Video", "TAVIObj::AccuComp", ZEV_MB_OK);
    return false;
  }
  return true;
}

bool TAVIObj::send(const std::string &command, std::string *reply) {
  return SendChecked(command, reply, lastMciError);
}

// A failed command and a reply without numbers both give 0, which callers cannot tell from a true
// 0.
int TAVIObj::number(const std::string &command) {
  std::string reply;
  if (!send(command, &reply))
    return 0;
  const std::vector<int> n = Numbers(reply);
  return n.empty() ? 0 : n[0];
}

bool TAVIObj::CheckMCI() {
  std::string reply;
  lastMciError = mci::SendString("sysinfo digitalvideo quantity wait", reply);
  const std::vector<int> n = Numbers(reply);
  return lastMciError == mci::kOk && !n.empty() && n[0] > 0;
}

// Closes this object's clip, checks for a driver, closes whatever else uses the alias, opens the
// file and then reads its length and size. The optional error gets the MCI code of the step that
// failed.
bool TAVIObj::OpenAVI(const std::string &path, uint32_t *error) {
  if (error != nullptr)
    *error = mci::kOk;
  CloseAVI();
  // From here DeviceOpen is true although no clip is open yet, so each failing return below has to
  // set it back.
  DeviceOpen = CheckMCI();
  if (!DeviceOpen) {
    AppMessageBox("Video driver not detected", "Note:", ZEV_MB_ICONINFORMATION);
    // The query can succeed and still report no device. The caller must not get kOk with a failed
    // open, so that case becomes kCannotLoadDriver.
    if (error != nullptr)
      *error = lastMciError == mci::kOk ? mci::kCannotLoadDriver : lastMciError;
    return false;
  }
  // One clip at a time under the alias: one open before is closed.
  std::string reply;
  const int open = number("sysinfo digitalvideo quantity open");
  // MCI numbers its open devices from 1, so the loop runs up to and including open.
  for (int i = 1; i <= open; ++i) {
    if (mci::SendString("sysinfo digitalvideo name " + std::to_string(i) + " open", reply) == mci::kOk &&
        EqualIgnoringAsciiCase(reply, "NewAVI")) {
      send("close NewAVI");
      break;
    }
  }
  // The former owner is marked closed, or its own CloseAVI would later send a close that hits the
  // clip opened here.
  if (aliasOwner != nullptr) {
    aliasOwner->DeviceOpen = false;
    aliasOwner = nullptr;
  }
  // The command quotes the path, so a path that holds a double quote is
  // opened through a link in the private scratch directory.
  std::string openPath = path;
  if (path.find('"') != std::string::npos) {
    quoteFreeLink_ = TempFileName("AVx", 0);
    // The unlink has to succeed, so the scratch name must stand for an existing file, whose place
    // the link then takes. The target is made absolute because a relative one would be looked up
    // from the link's own directory.
    if (quoteFreeLink_.empty() || ::unlink(quoteFreeLink_.c_str()) != 0 ||
        ::symlink(std::filesystem::absolute(path).c_str(), quoteFreeLink_.c_str()) != 0) {
      removeQuoteFreeLink();
      DeviceOpen = false;
      lastMciError = mci::kFileNotFound;
      if (error != nullptr)
        *error = lastMciError;
      return false;
    }
    openPath = quoteFreeLink_;
  }
  lastMciError = mci::SendString("open \"" + openPath + "\" type AVIVideo alias NewAVI wait", reply);
  if (lastMciError != mci::kOk) {
    removeQuoteFreeLink();
    DeviceOpen = false;
    if (error != nullptr)
      *error = lastMciError;
    return false;
  }
  aliasOwner = this;
  FileSize = DOSFileSize(path);
  // Called for its side effect: it stores FrameCount.
  Length();
  std::string source;
  if (send("where NewAVI source max wait", &source)) {
    const std::vector<int> n = Numbers(source);
    // The reply is x, y, width and height, so "0 0 320 240" gives 320 by 240. With another count
    // of numbers the earlier size stays.
    if (n.size() == 4) {
      SourceWidth = static_cast<int16_t>(n[2]);
      SourceHeight = static_cast<int16_t>(n[3]);
    }
  }
  return true;
}

void TAVIObj::CloseAVI() {
  if (DeviceOpen) {
    send("close NewAVI");
    DeviceOpen = false;
    playedFrom_ = -1;
    if (aliasOwner == this)
      aliasOwner = nullptr;
  }
  // Done even when no clip is open, as a link can be left from an open that did not succeed.
  removeQuoteFreeLink();
}

void TAVIObj::removeQuoteFreeLink() {
  if (!quoteFreeLink_.empty())
    ::unlink(quoteFreeLink_.c_str());
  quoteFreeLink_.clear();
}

void TAVIObj::centre() {
  std::string reply;
  uint32_t error = 0;
  if ((error = mci::SendString("where NewAVI source max wait", reply)) != mci::kOk) {
    RecordDiagnostic("CenterAVIWindow", "where source...", static_cast<int32_t>(error));
    return;
  }
  std::vector<int> s = Numbers(reply);
  if ((error = mci::SendString("where NewAVI destination max wait", reply)) != mci::kOk) {
    RecordDiagnostic("CenterAVIWindow", "where dest...", static_cast<int32_t>(error));
    return;
  }
  const std::vector<int> d = Numbers(reply);
  if (s.size() != 4 || d.size() != 4)
    return;
  int x = s[0], y = s[1], sw = s[2], sh = s[3];
  SourceWidth = static_cast<int16_t>(sw);
  SourceHeight = static_cast<int16_t>(sh);
  const int dx = d[0], dy = d[1], dw = d[2], dh = d[3];
  // Each axis is centred when the clip is smaller than the window and cut to the window otherwise,
  // then set in by two pixels on every side. A 320x240 clip in a 400x200 window at 0 0 gets x 40
  // and height 200, so the command reads "at 42 2 316 196".
  if (sw < dw) {
    x = (dw - sw) / 2;
  } else {
    x = dx;
    sw = dw;
  }
  if (sh < dh) {
    y = (dh - sh) / 2;
  } else {
    y = dy;
    sh = dh;
  }
  // A clip smaller than the frame of four pixels has nothing left to show.
  if (sw <= 4 || sh <= 4)
    return;
  send("put NewAVI destination at " + std::to_string(x + 2) + " " + std::to_string(y + 2) + " " +
       std::to_string(sw - 4) + " " + std::to_string(sh - 4) + " wait");
}

void TAVIObj::Cue(uint32_t window) {
  if (!DeviceOpen)
    return;
  // The window is handed over first, because centre asks the driver for the destination and has to
  // get the one of this window.
  if (!send("window NewAVI handle " + std::to_string(window) + " "))
    return;
  centre();
  send("cue NewAVI to " + std::to_string(Position()) + " wait");
}

void TAVIObj::PlayInWindow(uint32_t window) {
  if (!DeviceOpen)
    return;
  if (!send("window NewAVI handle " + std::to_string(window) + " wait"))
    return;
  centre();
  std::string reply;
  if (!send("status NewAVI position", &reply))
    return;
  // Play starts at the present frame, or at 0 when the reply holds no number. playedFrom_ is set
  // only if the driver took the command, so FinishPlay has nothing to do after a refused play.
  const std::vector<int> p = Numbers(reply);
  // The play runs while the program goes on (the window shows its frames);
  // FinishPlay seeks back to where it started.
  if (send("play NewAVI window from " + std::to_string(p.empty() ? 0 : p[0])))
    playedFrom_ = p.empty() ? 0 : p[0];
}

void TAVIObj::PlayDefault() {
  if (!DeviceOpen)
    return;
  if (!send("window NewAVI handle default"))
    return;
  std::string reply;
  // Without the source size the clip is not resized, but it is played all the same.
  const uint32_t error = mci::SendString("where NewAVI source max wait", reply);
  if (error != mci::kOk) {
    RecordDiagnostic("CenterAVIWindow", "where source...", static_cast<int32_t>(error));
  } else {
    const std::vector<int> n = Numbers(reply);
    if (n.size() == 4)
      send("put NewAVI destination at 0 0 " + std::to_string(n[2]) + " " + std::to_string(n[3]) + " wait");
  }
  Configure();
  if (send("play NewAVI from 0"))
    playedFrom_ = 0;
}

bool TAVIObj::Playing() {
  if (!DeviceOpen)
    return false;
  std::string mode;
  return mci::SendString("status NewAVI mode", mode) == mci::kOk && mode == "playing";
}

void TAVIObj::FinishPlay() {
  // Can be called again and again: it acts once, when a started play has ended, and does nothing
  // while the clip runs or when playedFrom_ is -1.
  if (!DeviceOpen || playedFrom_ < 0 || Playing())
    return;
  const int from = playedFrom_;
  playedFrom_ = -1;
  SeekTo(from);
}

void TAVIObj::Update(uint32_t window) {
  if (!DeviceOpen)
    return;
  if (!send("window NewAVI handle " + std::to_string(window) + " "))
    return;
  centre();
  send("update NewAVI hdc " + std::to_string(window) + " wait");
}

void TAVIObj::Realize(bool foreground) {
  if (DeviceOpen)
    send(foreground ? "realize NewAVI normal wait" : "realize NewAVI background wait");
}

void TAVIObj::SeekTo(int frame) {
  // A frame chosen while playing ends the play there: no going back after.
  playedFrom_ = -1;
  if (DeviceOpen)
    send("seek NewAVI to " + std::to_string(frame));
}

void TAVIObj::Stop() {
  if (DeviceOpen)
    send("stop NewAVI");
}

int TAVIObj::Position() { return DeviceOpen ? number("status NewAVI position") : 0; }

int TAVIObj::Length() {
  if (!DeviceOpen)
    return 0;
  std::string reply;
  if (mci::SendString("status NewAVI length", reply) != mci::kOk)
    return 0;
  const std::vector<int> n = Numbers(reply);
  if (n.empty())
    return 0;
  // FrameCount has 16 bits, so a clip of 40000 frames reports 32767. The failing returns above
  // leave the earlier FrameCount in place.
  FrameCount = static_cast<int16_t>(std::clamp(n[0], 0, 32767));
  return FrameCount;
}

int TAVIObj::PaletteHandle() { return DeviceOpen ? number("status NewAVI palette handle") : 0; }

int TAVIObj::Colours() {
  // Frames are true colour: the palette handle is 0 and has no entries.
  PaletteHandle();
  return 0;
}

void TAVIObj::Configure() {
  if (DeviceOpen)
    send("configure NewAVI");
}

bool TAVIObj::Export(const std::string &path) {
  Stop();
  const std::string &clip = ClipPath();
  int error = 0;
  // Source and target are compared before the copy, which would otherwise create its target over
  // the file it is reading.
  if (SameFile(clip, path, error)) {
    AppMessageBox("Source and Destination are the same", "Export AVI error",
                  ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
    return false;
  }
  std::array<uint8_t, 4096> buffer{};
  const int16_t r = CopyFile(clip, path, buffer.data(), buffer.size());
  const unsigned style = ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION;
  switch (r) {
  case kCopyOk:
    return true;
  case kCopySourceOpen:
    AppMessageBox("Unable to open file", clip, style);
    break;
  case kCopyTargetCreate:
    AppMessageBox("Unable to create file", path, style);
    break;
  case kCopyRead:
    AppMessageBox("Error reading file", clip, style);
    break;
  case kCopyWrite:
    AppMessageBox("Error writing file", path, style);
    break;
  default:
    Ui().ShowSystemNote(0);
    break;
  }
  return false;
}

}  // namespace zev
