// AccuComp: packs an entry's picture, video and sound into the payload the
// database stores, and expands a loaded payload back into a picture (or OLE
// object or metafile) that can be shown. Packing runs inside the cooperative
// compression thread and may yield there; expanding runs on the main thread.
#ifndef ZEV_OBJECTS_ACCUCOMP_H
#define ZEV_OBJECTS_ACCUCOMP_H

#include <cstdint>
#include <functional>

namespace zev {

class TBitmapObj;

// How a payload is held (worked out again at every packing and expanding).
enum TStoreFormat : int16_t {
  kStoreDib = 1,       // a Windows bitmap file, or the OLE object's / metafile's own file
  kStoreGif = 4,       // GIF written by the save bridge
  kStoreTiffLzw = 9,   // TIFF (LZW) written by the save bridge
  kStoreTiffG4 = 10,   // TIFF (Group IV FAX) written by the save bridge
  kStoreJpeg = 13,     // JPEG written by the save bridge
  kStoreLh5 = 16,      // an LH5 packed file of the bitmap file or the object's file
};

// The method after the JPEG rule: method 3 becomes 2 for fewer than 8 bits
// per pixel and for video, OLE and metafile entries.
uint8_t EffectiveMethod(uint8_t method, int bitsPerPixel, uint8_t kind);
// The storage format for a method (after the JPEG rule), depth and kind.
int16_t StoreFormatFor(uint8_t method, int bitsPerPixel, uint8_t kind);
// Applies the JPEG rule to the object (its Method may change) and returns
// its storage format.
int16_t ChooseStoreFormat(TBitmapObj &object);

// Packs (compress) or expands the entry. True when the picture part, the
// video and the sound were all packed or expanded; every failure is
// recorded as a diagnostic. A sound that cannot be packed does not fail
// packing; one that cannot be expanded fails expanding.
//
// A JPEG source file that still exists is stored as its own bytes when the
// payload is decoded in memory on expanding (every format but the LH5
// route); a JPEG source stored with the LH5 route is packed from its bitmap
// like any other 24-bit picture.
bool AccuComp(TBitmapObj &object, bool compress);

// How often the LH5 packer yields: every picture row (its bytes in the
// bitmap file), every 1024 bytes of an OLE object's or metafile's file;
// rows wider than 32767 bytes yield every 32767.
int16_t PackYieldInterval(const TBitmapObj &object);

// The module-wide progress base: 0 when packing starts, then the picture's
// share once the picture part is packed.
int16_t ProgressBase();
// The progress procedure handed to the packers: adds ProgressBase to the
// packer's value and passes the sum to the receiver.
void UpdateProc(uint16_t progress);
// The compression window's progress receiver (null: progress is dropped).
void SetProgressReceiver(std::function<void(int32_t value)> receiver);

// For its life, UpdateProc on this OS thread hands its values to `receiver`
// (null: drops them) instead of the compression window's receiver: a packing
// worker's own gauge.
class ScopedProgressReceiver {
public:
  explicit ScopedProgressReceiver(std::function<void(int32_t value)> receiver);
  ~ScopedProgressReceiver();
  ScopedProgressReceiver(const ScopedProgressReceiver &) = delete;
  ScopedProgressReceiver &operator=(const ScopedProgressReceiver &) = delete;

private:
  std::function<void(int32_t)> receiver_;
  const std::function<void(int32_t)> *previous_;
  bool previousHad_;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_ACCUCOMP_H
