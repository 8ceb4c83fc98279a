/*
 * Holds one list line per stored picture and keeps the lines sorted. FromRecord reduces a bitmap
 * record to plain values, the constructor cuts and copies them, and the text methods format them
 * for display. CompareInfo orders two items by the global sort mode, and TInfoList relies on that
 * order for its halving search and its merge. The list owns its items, and destroying an item
 * releases its thumbnail through the installed hook.
 */
#include "zev/store/info_obj.h"

#include "zev/store/bitmap_record.h"
#include "zev/store/text.h"

#include <zev/support/diagnostics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace zev {

namespace {
TThumbnailRelease g_release = nullptr;
std::atomic<uint64_t> g_serial{0};
int g_sortMode = 1;

std::string Field(std::string_view text) { return std::string(CutUtf8(text, TInfoObj::kTextField)); }

// round(a / b) with halves away from zero, for a, b > 0.
int64_t RoundedQuotient(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

std::string MethodName(uint8_t method) {
  switch (method) {
  case 0: return "Huffman";
  case 1:
  case 3: return "JPEG";
  case 2: return "LZW";
  case 5: return "Custom";
  default: return "none";
  }
}
}  // namespace

void SetThumbnailRelease(TThumbnailRelease release) { g_release = release; }

// Of the method text only the part before the first '-' is kept. Without a '-', find returns npos
// and substr takes the whole text.
TInfoObj::TInfoObj(const TInfoValues &v)
    : key_(Field(v.key)), fileName_(Field(v.fileName)),
      methodWord_(Field(std::string_view(v.methodText).substr(0, v.methodText.find('-')))),
      uncompressedSize_(v.uncompressedSize), storedSize_(v.storedSize), colours_(v.colours),
      width_(v.width), height_(v.height), thumbnail_(v.thumbnail), isVideo_(v.isVideo),
      hasSound_(v.hasSound), hasNote_(v.hasNote), working_(v.working) {
  // Serials start at 1, and the atomic counter gives no two items the same one, even across
  // threads.
  serial_ = ++g_serial;
}

// A negative thumbnail means there is none. With no hook installed, nothing is released.
TInfoObj::~TInfoObj() {
  if (thumbnail_ >= 0 && g_release)
    g_release(thumbnail_);
}

// The order of the tests decides: an OLE record uses its own size even if other parts are filled
// in, and a clip is tested before the metafile and header cases.
void TInfoObj::RecordDimensions(const TBitmapRecord &r, int64_t &width, int64_t &height) {
  if (r.kind == TBitmapRecord::kOle) {
    width = r.oleWidth;
    height = r.oleHeight;
  } else if (r.video) {
    width = height = 0;  // the clip's frame size is known only to the video object
  } else if (r.kind == TBitmapRecord::kMetafile && r.metafile) {
    width = r.metafile->width;
    height = r.metafile->height;
  } else {
    width = r.HeaderWidth();
    height = r.HeaderHeight();
  }
}

std::unique_ptr<TInfoObj> TInfoObj::FromRecord(const TBitmapRecord &r, bool working) {
  TInfoValues v;
  v.key = r.imageName;
  v.fileName = r.fileName;
  v.methodText = MethodName(r.method);
  const bool video = r.video.has_value();
  const bool meta = r.kind == TBitmapRecord::kMetafile && r.metafile.has_value();
  const bool ole = r.kind == TBitmapRecord::kOle;
  // The header's size is only the starting value; the OLE, video and metafile branches below
  // replace it.
  int64_t imageSize = r.HeaderImageSize();
  int bits = r.header.empty() ? 0 : r.BitsPerPixel();
  int64_t width = 0, height = 0;
  RecordDimensions(r, width, height);
  if (ole) {
    imageSize = r.oleDataSize;
    // Eight bits make the colour count below 1 << 8 = 256.
    bits = 8;
  } else if (video) {
    imageSize = r.video->fileSize;
  } else if (meta) {
    imageSize = r.metafile->dataSize;
  }
  int64_t stored = video ? r.video->stored.size : r.payload.size;
  if (r.sound) {
    imageSize += r.sound->riffSize;
    // A sound with no stored size counts with its full RIFF size, as if uncompressed.
    stored += r.sound->stored.size != 0 ? r.sound->stored.size : r.sound->riffSize;
  }
  // The sums are made in 64 bits and clamped, so a total above INT32_MAX stays at that limit
  // instead of turning negative.
  v.uncompressedSize = static_cast<int32_t>(std::clamp<int64_t>(imageSize, INT32_MIN, INT32_MAX));
  v.storedSize = static_cast<int32_t>(std::clamp<int64_t>(stored, INT32_MIN, INT32_MAX));
  // Zero colours stands for true colour and is shown as "16.7 mil"; 4 bits give 16. A record
  // without a header has 0 bits and so gets 1.
  if (meta)
    v.colours = 1;
  else if (video || bits >= 16 || bits < 0)
    v.colours = 0;
  else
    v.colours = static_cast<int16_t>(1 << bits);
  v.width = static_cast<int16_t>(std::clamp<int64_t>(width, INT16_MIN, INT16_MAX));
  v.height = static_cast<int16_t>(std::clamp<int64_t>(height, INT16_MIN, INT16_MAX));
  v.isVideo = video;
  v.hasSound = r.sound.has_value();
  v.hasNote = !r.note.empty();
  v.working = working;
  return std::make_unique<TInfoObj>(v);
}

std::string TInfoObj::SizeText() const {
  // Widened before the sign is changed, because INT32_MIN has no positive counterpart in 32 bits.
  const std::string digits = std::to_string(uncompressedSize_ < 0 ? -static_cast<int64_t>(uncompressedSize_)
                                                                   : static_cast<int64_t>(uncompressedSize_));
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left are a multiple of three: 1234567 gets one
    // at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0)
      out += ',';
    out += digits[i];
  }
  if (uncompressedSize_ < 0)
    out.insert(out.begin(), '-');
  if (hasSound_)
    out += '*';
  return out;
}

std::string TInfoObj::CompText() const {
  if (working_)
    return "working...";
  if (storedSize_ <= 0 || storedSize_ == uncompressedSize_)
    return " none";
  int64_t n = 100;
  // Stored is above zero here, so both operands are positive, as RoundedQuotient needs. 335 of
  // 1000 bytes: (2 * 33500 + 1000) / 2000 = 34%. A record that grew stays at 100%.
  if (storedSize_ < uncompressedSize_)
    n = RoundedQuotient(static_cast<int64_t>(storedSize_) * 100, uncompressedSize_);
  return methodWord_ + ", " + std::to_string(n) + "%";
}

std::string TInfoObj::RatioText() const {
  if (working_)
    return "working...";
  if (uncompressedSize_ <= 0)
    return "";
  int64_t n = 1;
  // 1000 bytes stored in 300 give (2000 + 300) / 600 = 3, shown as "(3:1)".
  if (storedSize_ > 0 && storedSize_ < uncompressedSize_)
    n = RoundedQuotient(uncompressedSize_, storedSize_);
  return "(" + std::to_string(n) + ":1)";
}

std::string TInfoObj::ColorsText() const {
  return colours_ != 0 ? " " + std::to_string(colours_) : std::string(" 16.7 mil");
}

std::string TInfoObj::DimsText() const {
  return std::to_string(width_) + "x" + std::to_string(height_) + " ";
}

// The view points into fileName_ and lives no longer than the item. "C:pic.bmp" gives "pic.bmp",
// as a colon separates too.
std::string_view TInfoObj::NameView() const {
  const std::string_view file(fileName_);
  const size_t sep = file.find_last_of("/\\:");
  return sep == std::string_view::npos ? file : file.substr(sep + 1);
}

std::string_view TInfoObj::ExtensionView() const {
  // Searching the bare name keeps a dot in a folder name from being taken for the extension.
  const std::string_view name = NameView();
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return {};
  return CutUtf8(name.substr(dot + 1), 3);
}

int SortMode() { return g_sortMode; }
// Lists already filled are not reordered. Call Rebuild(true) on them before the next insertion,
// whose search needs items sorted by the current mode.
void SetSortMode(int mode) { g_sortMode = (mode >= 1 && mode <= 4) ? mode : 1; }

int CompareInfo(const TInfoObj &a, const TInfoObj &b) {
  switch (g_sortMode) {
  case 2: return CompareNoCase(a.NameView(), b.NameView());
  case 3: return CompareNoCase(a.ExtensionView(), b.ExtensionView());
  // This mode compares text, not numbers: "JPEG, 100%" comes before "JPEG, 20%".
  case 4: return CompareNoCase(a.CompText(), b.CompText());
  default: return CompareNoCase(a.Key(), b.Key());
  }
}

TInfoObj *TInfoList::At(int i) const {
  if (i < 0 || i >= Count()) {
    ReportCollectionError("TSafeSortedCollection.Error", -1, i);
    return nullptr;
  }
  return items_[static_cast<size_t>(i)].get();
}

// The list takes ownership even when it refuses: a rejected item is destroyed on return, and its
// thumbnail released.
bool TInfoList::Insert(std::unique_ptr<TInfoObj> item) {
  if (!item)
    return false;
  if (Count() >= kMaxItems) {
    ReportCollectionError("TSafeSortedCollection.Error", -2, Count());
    return false;
  }
  // Halving search for the first item that is not smaller: the new item goes
  // before every item equal to it.
  auto at = std::lower_bound(items_.begin(), items_.end(), item,
                             [](const std::unique_ptr<TInfoObj> &x, const std::unique_ptr<TInfoObj> &y) {
                               return CompareInfo(*x, *y) < 0;
                             });
  items_.insert(at, std::move(item));
  return true;
}

int TInfoList::InsertAll(std::vector<std::unique_ptr<TInfoObj>> items) {
  // Nulls go first, so they take up no room and never reach the comparison.
  std::erase_if(items, [](const std::unique_ptr<TInfoObj> &item) { return !item; });
  const size_t room = static_cast<size_t>(std::max(kMaxItems - Count(), 0));
  for (size_t i = room; i < items.size(); ++i)
    ReportCollectionError("TSafeSortedCollection.Error", -2, kMaxItems);
  if (items.size() > room)
    items.resize(room);
  auto less = [](const std::unique_ptr<TInfoObj> &x, const std::unique_ptr<TInfoObj> &y) {
    return CompareInfo(*x, *y) < 0;
  };
  // Each insertion goes before every item equal to it, so equal items end in
  // the reverse of their insertion order, before the equal items already
  // listed: a stable sort of the reversed batch, merged in front of them.
  std::reverse(items.begin(), items.end());
  // With equal items a1 and a2, the batch a1, b, a2 is reversed to a2, b, a1 and sorted to a2, a1,
  // b.
  std::stable_sort(items.begin(), items.end(), less);
  const int inserted = static_cast<int>(items.size());
  std::vector<std::unique_ptr<TInfoObj>> merged;
  merged.reserve(items_.size() + items.size());
  // On a tie std::merge takes from its first range, so the batch must be passed before the old
  // items.
  std::merge(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()),
             std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()),
             std::back_inserter(merged), less);
  items_ = std::move(merged);
  return inserted;
}

int TInfoList::IndexOf(const TInfoObj *item) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == item)
      return static_cast<int>(i);
  return -1;
}

// Ownership passes to the caller; null means the item is not in this list.
std::unique_ptr<TInfoObj> TInfoList::Remove(const TInfoObj *item) {
  const int i = IndexOf(item);
  if (i < 0)
    return nullptr;
  auto out = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  return out;
}

// The returned pointer is dropped at once, which destroys the item; `item` must not be used
// afterwards.
void TInfoList::Free(const TInfoObj *item) { Remove(item); }

// Looks at the items one by one, since the list may be sorted by something other than the key.
TInfoObj *TInfoList::FindInfo(std::string_view key) const {
  for (const auto &it : items_)
    if (EqualNoCase(it->Key(), key))
      return it.get();
  return nullptr;
}

std::vector<std::string> TInfoList::Rebuild(bool resort) {
  if (resort) {
    TInfoList fresh;
    // InsertAll reverses equal items, so each resort turns their order around.
    fresh.InsertAll(std::move(items_));
    items_ = std::move(fresh.items_);
  }
  std::vector<std::string> keys;
  keys.reserve(items_.size());
  for (const auto &it : items_)
    keys.push_back(it->Key());
  return keys;
}

}  // namespace zev
