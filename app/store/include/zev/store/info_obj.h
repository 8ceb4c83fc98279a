// TInfoObj: the in-memory summary of one entry (what the catalog list and
// the info panel show), and TInfoList, the sorted list of them in the order
// chosen by SortMode.
#ifndef ZEV_STORE_INFO_OBJ_H
#define ZEV_STORE_INFO_OBJ_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

class TBitmapRecord;

// The values a summary is built from.
struct TInfoValues {
  std::string key;
  std::string fileName;
  std::string methodText;  // "LZW", "JPEG-3", ...: the first word (before "-") is kept
  int32_t uncompressedSize = 0;
  int32_t storedSize = 0;
  int16_t colours = 0;  // 0 stands for 24 bits per pixel
  int16_t width = 0;
  int16_t height = 0;
  int16_t thumbnail = -1;  // image-library handle owned by the summary; -1 none
  bool isVideo = false;
  bool hasSound = false;
  bool hasNote = false;
  bool working = false;
};

// Releases a thumbnail handle of the image library (installed by the module
// that owns the image library; without one, handles are only forgotten).
using TThumbnailRelease = void (*)(int16_t handle);
void SetThumbnailRelease(TThumbnailRelease release);

class TInfoObj {
public:
  // Fixed-size text fields hold 79 bytes (cut on a character boundary).
  static constexpr size_t kTextField = 79;

  explicit TInfoObj(const TInfoValues &values);
  // A summary of a stored entry record (the thumbnail is not decoded here).
  static std::unique_ptr<TInfoObj> FromRecord(const TBitmapRecord &record, bool working);
  // The width and height a stored record gives, in full (the summary keeps
  // 16 bits of each): the height as stored (negative for top-down rows),
  // 0 x 0 for a video clip, whose frame size only the video object knows.
  static void RecordDimensions(const TBitmapRecord &record, int64_t &width, int64_t &height);
  // Done: releases the thumbnail handle when it is >= 0.
  virtual ~TInfoObj();
  TInfoObj(const TInfoObj &) = delete;
  TInfoObj &operator=(const TInfoObj &) = delete;

  const std::string &Key() const { return key_; }
  const std::string &FileName() const { return fileName_; }
  const std::string &MethodWord() const { return methodWord_; }
  int32_t UncompressedSize() const { return uncompressedSize_; }
  int32_t StoredSize() const { return storedSize_; }
  int16_t Colours() const { return colours_; }
  int16_t Width() const { return width_; }
  int16_t Height() const { return height_; }
  int16_t Thumbnail() const { return thumbnail_; }
  // The thumbnail as the record stores it (a TIFF file), for a summary made
  // while listing: it is decoded only when its row is drawn. Empty when the
  // summary has none in this form.
  const std::vector<uint8_t> &StoredThumbnail() const { return storedThumbnail_; }
  void SetStoredThumbnail(std::vector<uint8_t> bytes) { storedThumbnail_ = std::move(bytes); }
  // A number no other summary of this process has had (an address can be
  // reused by a later summary; this cannot).
  uint64_t Serial() const { return serial_; }
  bool IsVideo() const { return isVideo_; }
  bool HasSound() const { return hasSound_; }
  bool HasNote() const { return hasNote_; }
  bool Working() const { return working_; }
  void SetHasSound(bool flag) { hasSound_ = flag; }
  void SetHasNote(bool flag) { hasNote_ = flag; }

  // Display texts.
  std::string SizeText() const;    // "1,234,567", with "*" when a sound is attached
  std::string CompText() const;    // "working...", " none" or "LZW, 45%"
  std::string RatioText() const;   // "working...", "" or "(4:1)"
  std::string ColorsText() const;  // " 256" or " 16.7 mil"
  std::string DimsText() const;    // "640x480 "

  // Parts of the file name the sort orders compare: the name after the last
  // "/", "\" or ":", and up to 3 characters after the last dot of that name.
  std::string NamePart() const { return std::string(NameView()); }
  std::string Extension() const { return std::string(ExtensionView()); }
  // The same as views into the summary's file name (no copy: the sort
  // compares them for every insertion).
  std::string_view NameView() const;
  std::string_view ExtensionView() const;

private:
  std::string key_, fileName_, methodWord_;
  std::vector<uint8_t> storedThumbnail_;
  uint64_t serial_ = 0;
  int32_t uncompressedSize_ = 0, storedSize_ = 0;
  int16_t colours_ = 0, width_ = 0, height_ = 0, thumbnail_ = -1;
  bool isVideo_ = false, hasSound_ = false, hasNote_ = false, working_ = false;
};

// The sort order of InfoList: 1 key, 2 file name, 3 file type, 4 method.
int SortMode();
void SetSortMode(int mode);
// Compares two summaries by the current SortMode, ignoring the case of a..z.
int CompareInfo(const TInfoObj &a, const TInfoObj &b);

// The sorted list of summaries; owns its items; equal items allowed.
class TInfoList {
public:
  static constexpr int kMaxItems = 16380;

  int Count() const { return static_cast<int>(items_.size()); }
  // Item i, or null when out of range (reported as a list error).
  TInfoObj *At(int i) const;
  // Inserts by the current SortMode before every item that compares equal.
  // False, with the item released and a list error reported, when the list
  // already holds kMaxItems.
  bool Insert(std::unique_ptr<TInfoObj> item);
  // Inserts every item as Insert would one after the other, first to last
  // (null items skipped), in one sort. Returns how many were inserted.
  int InsertAll(std::vector<std::unique_ptr<TInfoObj>> items);
  // Position of the item, -1 when not in the list.
  int IndexOf(const TInfoObj *item) const;
  // Removes and returns the item (null when absent).
  std::unique_ptr<TInfoObj> Remove(const TInfoObj *item);
  // Removes and frees the item.
  void Free(const TInfoObj *item);
  void Clear() { items_.clear(); }

  // The first summary whose key equals `key` ignoring case, or null.
  TInfoObj *FindInfo(std::string_view key) const;
  // With `resort`, inserts every item, first to last, into a new list by the
  // current SortMode (so items that compare equal swap their order). Returns
  // the keys in list order, for the catalog's list box.
  std::vector<std::string> Rebuild(bool resort);

private:
  std::vector<std::unique_ptr<TInfoObj>> items_;
};

}  // namespace zev

#endif  // ZEV_STORE_INFO_OBJ_H
