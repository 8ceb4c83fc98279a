/*
 * Keeps a document of OLE objects in memory and converts it to and from its file form.
 * TOleDocumentFile::Read parses the bytes through a bounds-checked Reader, and Write puts out the
 * same fields in the same order. TOleObj wraps the parsed document: it opens and saves it, takes
 * objects from the clipboard, draws them and starts their editors. Two lists run parallel to the
 * objects: pictures_ caches pictures and is cleared when objects or their pictures change, and
 * activations_ hands edited bytes back through objectEdited.
 */
#include "zev/objects/ole_obj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <QFile>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QRect>
#include <QSaveFile>
#include <QString>

#include <zev/ole/activation.h>
#include <zev/ole/clipboard_object.h>
#include <zev/ole/presentation.h>

#include <zev/host.h>
#include <zev/support/diagnostics.h>
#include <zev/support/file_routines.h>
#include <zev/support/ui_seam.h>

namespace zev {

namespace {

// A file that does not begin with these bytes is reported as a format error; a fault found after
// them is reported as a reading error.
constexpr char kSignature[4] = {'T', 'P', 'O', 'F'};
// Object data of this system: "ZOLE", version, form, MIME type, bytes; from
// version 2 on followed by the presentation picture (32-bit size, PNG). A
// version 1 record has no picture (one is made from the data when drawn);
// data without a picture is written in version 1, so such records are
// rewritten byte for byte.
constexpr char kDataMagic[4] = {'Z', 'O', 'L', 'E'};
constexpr uint8_t kDataVersionPlain = 1;
constexpr uint8_t kDataVersion = 2;
// Largest document file read into memory.
constexpr int64_t kMaxDocument = std::numeric_limits<int32_t>::max();

// Little-endian reader over a byte span; every read is checked against the
// bytes that are left.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Left() const { return bytes_.size() - pos_; }
  size_t Pos() const { return pos_; }
  bool U8(uint8_t &v) { return Take(&v, 1); }
  bool U16(uint16_t &v) {
    uint8_t b[2];
    if (!Take(b, 2))
      return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
  }
  bool I16(int16_t &v) {
    uint16_t u;
    if (!U16(u))
      return false;
    v = static_cast<int16_t>(u);
    return true;
  }
  bool U32(uint32_t &v) {
    uint8_t b[4];
    if (!Take(b, 4))
      return false;
    // Each byte is widened before the shift, because a byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  bool I32(int32_t &v) {
    uint32_t u;
    if (!U32(u))
      return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // Checks the length before anything moves, so a failed read leaves the position and `out` as
  // they were. The copy is skipped for zero bytes because an empty span may have a null data
  // pointer.
  bool Take(void *out, size_t n) {
    if (n > Left())
      return false;
    if (n > 0)
      std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // The length comes from the file, so it is compared with the bytes left before `out` grows. A
  // damaged size thus cannot cause a huge allocation.
  bool Bytes(std::vector<uint8_t> &out, size_t n) {
    if (n > Left())
      return false;
    out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }
  bool Text(std::string &out, size_t n) {
    if (n > Left())
      return false;
    out.assign(reinterpret_cast<const char *>(bytes_.data()) + pos_, n);
    pos_ += n;
    return true;
  }
  std::span<const uint8_t> Rest() const { return bytes_.subspan(pos_); }
  // Only looks ahead; the caller still has to consume the four bytes.
  bool StartsWith(const char (&magic)[4]) const {
    return Left() >= 4 && std::memcmp(bytes_.data() + pos_, magic, 4) == 0;
  }

private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

void PutU8(std::vector<uint8_t> &o, uint8_t v) { o.push_back(v); }
void PutU16(std::vector<uint8_t> &o, uint16_t v) {
  o.push_back(static_cast<uint8_t>(v));
  o.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t> &o, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t> &o, const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  o.insert(o.end(), b, b + n);
}

// Reads this system's object data; false when the bytes are not in that form
// (they are then kept as they are).
bool ReadOwnData(Reader &r, TOleData &out) {
  // All parsing runs on a copy of the reader. `r` and `out` change only once the whole record has
  // been read, so after a false the caller still stands at the first data byte and can take
  // everything from there as foreign data.
  Reader probe = r;
  uint8_t magic[4], version = 0, form = 0;
  uint16_t mimeLength = 0;
  uint32_t size = 0;
  TOleData d;
  // The order follows the stored layout, and each length is read just before the bytes it
  // measures. An unknown version or form also ends in false, so such data is kept unread instead
  // of being misread.
  if (!probe.Take(magic, 4) || std::memcmp(magic, kDataMagic, 4) != 0 || !probe.U8(version) ||
      (version != kDataVersion && version != kDataVersionPlain) || !probe.U8(form) ||
      (form != static_cast<uint8_t>(TOleData::Form::Embedded) &&
       form != static_cast<uint8_t>(TOleData::Form::Link)) ||
      !probe.U16(mimeLength) || !probe.Text(d.mimeType, mimeLength) || !probe.U32(size) ||
      !probe.Bytes(d.bytes, size))
    return false;
  // A version 1 record ends with its bytes. Looking for a picture size there would eat into the
  // next object's record.
  if (version >= kDataVersion) {
    uint32_t pictureSize = 0;
    if (!probe.U32(pictureSize) || !probe.Bytes(d.presentation, pictureSize))
      return false;
  }
  d.form = static_cast<TOleData::Form>(form);
  out = std::move(d);
  r = probe;
  return true;
}

// Counterpart of ReadOwnData; the two and DataSize must change together. Foreign data goes out
// without a header, since its bytes already hold whatever followed the object record in the file.
void WriteData(std::vector<uint8_t> &o, const TOleData &d) {
  if (d.form == TOleData::Form::Foreign) {
    PutBytes(o, d.bytes.data(), d.bytes.size());
    return;
  }
  const bool picture = !d.presentation.empty();
  PutBytes(o, kDataMagic, 4);
  PutU8(o, picture ? kDataVersion : kDataVersionPlain);
  PutU8(o, static_cast<uint8_t>(d.form));
  // The length field has 16 bits, so a longer type is cut, and the same cut length is used for the
  // bytes. Otherwise the reader would lose its place.
  const size_t mime = std::min<size_t>(d.mimeType.size(), 0xFFFF);
  PutU16(o, static_cast<uint16_t>(mime));
  PutBytes(o, d.mimeType.data(), mime);
  PutU32(o, static_cast<uint32_t>(d.bytes.size()));
  PutBytes(o, d.bytes.data(), d.bytes.size());
  if (picture) {
    PutU32(o, static_cast<uint32_t>(d.presentation.size()));
    PutBytes(o, d.presentation.data(), d.presentation.size());
  }
}

// The name part of a path: after the last "/", "\" or ":".
std::string NamePart(const std::string &path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// ---- Document file ------------------------------------------------------------

TOleDocumentFile::ReadResult TOleDocumentFile::Read(std::span<const uint8_t> bytes,
                                                    TOleDocumentFile &out) {
  // The result is emptied first and filled only at the end from a local document, so a file that
  // breaks off in its third object does not leave two objects in `out`.
  out = {};
  Reader r(bytes);
  if (!r.StartsWith(kSignature))
    return ReadResult::BadSignature;
  uint8_t skip[4];
  r.Take(skip, 4);
  uint16_t count = 0;
  if (!r.U16(count))
    return ReadResult::BadContents;
  TOleDocumentFile doc;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t type = 0;
    if (!r.U16(type) || type != TOleObjectRecord::kStreamType)
      return ReadResult::BadContents;
    TOleObjectRecord o;
    if (!r.I16(o.status) || !r.U8(o.flags) || !r.I16(o.createOrder) || !r.I16(o.childCount))
      return ReadResult::BadContents;
    // An object window has no children of its own.
    if (o.childCount != 0)
      return ReadResult::BadContents;
    // Title, styles, position, size and parameter are stored only when this flag is clear. Write
    // tests the same flag; if the two differed, all later fields would be read from the wrong
    // place.
    if ((o.flags & TOleObjectRecord::kFlagFromResource) == 0) {
      uint16_t titleLength = 0;
      if (!r.U16(titleLength) || !r.Text(o.title, titleLength) || !r.U32(o.style) ||
          !r.U32(o.exStyle) || !r.I16(o.x) || !r.I16(o.y) || !r.I16(o.w) || !r.I16(o.h) ||
          !r.I32(o.parameter))
        return ReadResult::BadContents;
    }
    if (!r.I16(o.id) || !r.I16(o.scroller))
      return ReadResult::BadContents;
    // A scroller would be a further stream object; object windows have none.
    if (o.scroller != 0)
      return ReadResult::BadContents;
    if (!ReadOwnData(r, o.data)) {
      // Data of another OLE implementation has no length this system can
      // know: it runs to the end of the file and is kept byte for byte,
      // together with any further objects inside it.
      if (r.Left() == 0)
        return ReadResult::BadContents;
      o.data.form = TOleData::Form::Foreign;
      o.data.mimeType.clear();
      r.Bytes(o.data.bytes, r.Left());
      doc.objects.push_back(std::move(o));
      // Remembers how many counted objects lie unread inside the foreign bytes. With a count of 5
      // and foreign data at i = 1, two records are kept and 3 are hidden, and Write stores 2 + 3 =
      // 5 again.
      doc.hiddenObjects = static_cast<uint16_t>(count - i - 1);
      break;
    }
    doc.objects.push_back(std::move(o));
  }
  out = std::move(doc);
  return ReadResult::Ok;
}

std::vector<uint8_t> TOleDocumentFile::Write() const {
  std::vector<uint8_t> o;
  PutBytes(o, kSignature, 4);
  PutU16(o, static_cast<uint16_t>(objects.size() + hiddenObjects));
  for (const TOleObjectRecord &r : objects) {
    PutU16(o, TOleObjectRecord::kStreamType);
    PutU16(o, static_cast<uint16_t>(r.status));
    PutU8(o, r.flags);
    PutU16(o, static_cast<uint16_t>(r.createOrder));
    PutU16(o, static_cast<uint16_t>(r.childCount));
    if ((r.flags & TOleObjectRecord::kFlagFromResource) == 0) {
      const size_t title = std::min<size_t>(r.title.size(), 0xFFFF);
      PutU16(o, static_cast<uint16_t>(title));
      PutBytes(o, r.title.data(), title);
      PutU32(o, r.style);
      PutU32(o, r.exStyle);
      PutU16(o, static_cast<uint16_t>(r.x));
      PutU16(o, static_cast<uint16_t>(r.y));
      PutU16(o, static_cast<uint16_t>(r.w));
      PutU16(o, static_cast<uint16_t>(r.h));
      PutU32(o, static_cast<uint32_t>(r.parameter));
    }
    PutU16(o, static_cast<uint16_t>(r.id));
    PutU16(o, static_cast<uint16_t>(r.scroller));
    WriteData(o, r.data);
  }
  return o;
}

int32_t TOleDocumentFile::DataSize(const TOleData &d) {
  if (d.form == TOleData::Form::Foreign)
    return static_cast<int32_t>(std::min<size_t>(d.bytes.size(), INT32_MAX));
  // Adds up what WriteData puts out. A 9-letter type such as "image/png" with 100 data bytes takes
  // 12 + 9 + 100 = 121 bytes; a 50-byte picture adds 4 + 50, making 175.
  const size_t n = 4 + 1 + 1 + 2 + std::min<size_t>(d.mimeType.size(), 0xFFFF) + 4 + d.bytes.size() +
                   (d.presentation.empty() ? 0 : 4 + d.presentation.size());
  return static_cast<int32_t>(std::min<size_t>(n, INT32_MAX));
}

// ---- Document -----------------------------------------------------------------

TOleObj::TOleObj(std::string title) : title_(std::move(title)) { setFileName(""); }

TOleObj::~TOleObj() = default;

// Two file names are requests rather than files: "Paste.ole" fills an empty document with an
// embedded object from the clipboard, "PasteLnk.ole" with a link. If the clipboard has nothing
// suitable, the document is still returned, but empty.
std::unique_ptr<TOleObj> TOleObj::Create(std::string title, const std::string &path) {
  std::unique_ptr<TOleObj> o(new TOleObj(std::move(title)));
  const bool pasteName = path.find("Paste.ole") != std::string::npos ||
                         path.find("PasteLnk.ole") != std::string::npos;
  // A document that cannot be opened becomes an untitled one (the paste
  // that fills it is the caller's).
  if (pasteName || !o->Open(path))
    o->Open("");
  if (pasteName)
    o->Paste(path.find("PasteLnk.ole") != std::string::npos);
  return o;
}

void TOleObj::setFileName(const std::string &path) {
  fileName_ = path;
  caption_ = std::string(kCaption) + " - " + (path.empty() ? "(Untitled)" : NamePart(path));
}

// Puts the path in place of the first "%s" by plain replacement, not by printf rules, so a percent
// sign in a file name does no harm.
void TOleObj::message(std::string_view format, const std::string &path) const {
  std::string text(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, path);
  AppMessageBox(text, kCaption, ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
}

// Drops the old document before reading, so a false leaves an empty one that already carries the
// new name; Create then opens "" to make it untitled. A path without a file is no error and starts
// a new document.
bool TOleObj::Open(const std::string &path) {
  // Activations call back with an index into doc_, so they must go before the objects they point
  // to are replaced.
  activations_.clear();
  pictures_.clear();
  doc_ = {};
  selected_ = -1;
  setFileName(path);
  modified_ = false;
  if (path.empty())
    return true;
  std::ifstream in(path, std::ios::binary);
  if (!FileExists(path) || !in)
    return true;  // a new document
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 when the length cannot be found, which the first test catches before the cast
  // to size_t below.
  if (length < 0 || length > kMaxDocument) {
    message("Error reading file %s.", path);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  // An empty file skips the read and is then turned down by Read as BadSignature.
  if (length > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), length)) {
    message("Error reading file %s.", path);
    return false;
  }
  TOleDocumentFile doc;
  switch (TOleDocumentFile::Read(bytes, doc)) {
  case TOleDocumentFile::ReadResult::BadSignature:
    message("File format error %s.", path);
    return false;
  case TOleDocumentFile::ReadResult::BadContents:
    message("Error reading file %s.", path);
    return false;
  case TOleDocumentFile::ReadResult::Ok:
    break;
  }
  doc_ = std::move(doc);
  // Asked only after doc_ is in place, because HasLinks and UpdateLinks both work on it. Updating
  // can set modified_, so a document may count as changed right after opening.
  if (HasLinks()) {
    const int answer = AppMessageBox("This file contains linked objects.\rUpdate links now?",
                                     kCaption, ZEV_MB_YESNO | ZEV_MB_ICONEXCLAMATION);
    if (answer == ZEV_IDYES)
      UpdateLinks();
  }
  return true;
}

namespace {

// Numbered in window order; every object's window exists when written.
void NumberForWriting(TOleDocumentFile &doc) {
  for (size_t i = 0; i < doc.objects.size(); ++i) {
    doc.objects[i].createOrder = static_cast<int16_t>(i + 1);
    doc.objects[i].flags |= TOleObjectRecord::kFlagExisted;
  }
}

}  // namespace

// Numbers the objects in doc_ itself, unlike WriteCopy. modified_ is cleared only after the file
// has been written, so a failed save still counts as unsaved.
bool TOleObj::Save() {
  if (fileName_.empty()) {
    message("Error creating file %s.", fileName_);
    return false;
  }
  NumberForWriting(doc_);
  if (!writeFile(fileName_, doc_))
    return false;
  modified_ = false;
  return true;
}

bool TOleObj::WriteCopy(const std::string &path) const {
  if (path.empty()) {
    message("Error creating file %s.", path);
    return false;
  }
  // The numbering is done on a copy, so the open document, its name and its modified state stay as
  // they are.
  TOleDocumentFile copy = doc_;
  NumberForWriting(copy);
  return writeFile(path, copy);
}

bool TOleObj::writeFile(const std::string &path, const TOleDocumentFile &doc) const {
  const std::vector<uint8_t> bytes = doc.Write();
  // Written beside the old file and renamed over it: an old document is
  // never left half written.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    message("Error creating file %s.", path);
    return false;
  }
  const qint64 written = file.write(reinterpret_cast<const char *>(bytes.data()),
                                    static_cast<qint64>(bytes.size()));
  // Only commit replaces the old file. On a short write it is not reached, and QSaveFile throws
  // its temporary file away when it is destroyed.
  if (written != static_cast<qint64>(bytes.size()) || !file.commit()) {
    message("Error writing file %s.", path);
    return false;
  }
  return true;
}

bool TOleObj::SaveAs(const std::string &path) {
  setFileName(path);
  return Save();
}

void TOleObj::add(TOleObjectRecord record) {
  // Foreign data runs to the end of the file, so it stays the last object.
  auto at = doc_.objects.end();
  if (!doc_.objects.empty() && doc_.objects.back().data.form == TOleData::Form::Foreign)
    --at;
  // insert may move the storage, so its result replaces `at`. With two own objects and a foreign
  // one, the new object gets index 2 and the foreign one moves to 3. Only a foreign object can
  // shift, and it has no activation, so indexes held by activations_ stay right.
  at = doc_.objects.insert(at, std::move(record));
  pictures_.clear();
  selected_ = static_cast<int>(at - doc_.objects.begin());
  modified_ = true;
}

namespace {

// An object window's side in pixels: the picture's, at least the window's
// smallest tracking size.
int16_t WindowSide(int side) { return static_cast<int16_t>(std::clamp(side, 24, 0x7FFF)); }

// For a link the data bytes are the path of the file, not its contents.
std::string PathOf(const TOleData &d) {
  return std::string(d.bytes.begin(), d.bytes.end());
}

}  // namespace

void TOleObj::AddEmbedded(std::string mimeType, std::vector<uint8_t> data, int16_t width,
                          int16_t height, const QImage &presentation) {
  TOleObjectRecord r;
  r.w = width;
  r.h = height;
  r.data.form = TOleData::Form::Embedded;
  r.data.mimeType = std::move(mimeType);
  r.data.bytes = std::move(data);
  r.data.presentation = ole::EncodePng(presentation);
  add(std::move(r));
}

void TOleObj::AddLink(const std::string &path, std::string mimeType, int16_t width,
                      int16_t height, const QImage &presentation) {
  TOleObjectRecord r;
  r.w = width;
  r.h = height;
  r.data.form = TOleData::Form::Link;
  r.data.mimeType = std::move(mimeType);
  r.data.bytes.assign(path.begin(), path.end());
  r.data.presentation = ole::EncodePng(presentation);
  add(std::move(r));
}

// Takes only the kind asked for: without a link on the clipboard, link = true returns false and
// does not fall back to embedding. The document is then unchanged.
bool TOleObj::Paste(bool link) {
  const QMimeData *clipboard = ole::ClipboardData();
  if (link) {
    std::optional<ole::LinkedObject> o = ole::LinkFrom(clipboard);
    if (!o)
      return false;
    // The window takes the picture's size within WindowSide's limits, so a null picture with sides
    // of 0 still gives a window of 24 by 24.
    AddLink(o->path, std::move(o->mimeType), WindowSide(o->presentation.width()),
            WindowSide(o->presentation.height()), o->presentation);
    return true;
  }
  std::optional<ole::EmbeddedObject> o = ole::EmbeddedFrom(clipboard);
  if (!o)
    return false;
  AddEmbedded(std::move(o->mimeType), std::move(o->bytes), WindowSide(o->presentation.width()),
              WindowSide(o->presentation.height()), o->presentation);
  return true;
}

bool TOleObj::CopyToClipboard() const {
  if (doc_.objects.empty())
    return false;
  // Without a valid selection, as after Open sets selected_ to -1, the last object is copied.
  const size_t index = selected_ >= 0 && static_cast<size_t>(selected_) < doc_.objects.size()
                           ? static_cast<size_t>(selected_)
                           : doc_.objects.size() - 1;
  const TOleData &d = doc_.objects[index].data;
  switch (d.form) {
  case TOleData::Form::Embedded:
    return ole::SetClipboardData(ole::MimeDataFor(ole::EmbeddedObject{d.mimeType, d.bytes, Presentation(index)}));
  case TOleData::Form::Link:
    return ole::SetClipboardData(ole::MimeDataFor(ole::LinkedObject{PathOf(d), d.mimeType, Presentation(index)}));
  case TOleData::Form::Foreign:
    break;
  }
  return false;
}

// Makes a picture on first use and keeps it. A list whose length no longer matches the objects is
// started afresh, and a null picture is not remembered, so making it is tried again at each call.
QImage TOleObj::Presentation(size_t index) const {
  if (index >= doc_.objects.size())
    return {};
  if (pictures_.size() != doc_.objects.size())
    pictures_.assign(doc_.objects.size(), QImage());
  if (pictures_[index].isNull())
    pictures_[index] = makePresentation(index);
  return pictures_[index];
}

QImage TOleObj::makePresentation(size_t index) const {
  const TOleData &d = doc_.objects[index].data;
  // The stored picture comes first; if it cannot be decoded, one is made from the data. For a link
  // that means going to the linked file, and foreign data gives no picture.
  if (!d.presentation.empty()) {
    QImage stored = ole::DecodePng(d.presentation);
    if (!stored.isNull())
      return stored;
  }
  switch (d.form) {
  case TOleData::Form::Embedded:
    return ole::PresentationOf(d.mimeType, d.bytes);
  case TOleData::Form::Link:
    return ole::PresentationOfFile(QString::fromStdString(PathOf(d)), d.mimeType);
  case TOleData::Form::Foreign:
    break;
  }
  return {};
}

// Objects are nested, not placed by their x and y: each is centred in the rectangle of the one
// before it, so the space can only shrink from object to object.
void TOleObj::DrawAll(QPainter &painter, const QRect &area) const {
  QRect r = area;
  for (size_t i = 0; i < doc_.objects.size(); ++i) {
    const TOleObjectRecord &o = doc_.objects[i];
    int w = std::max<int>(o.w, 1), h = std::max<int>(o.h, 1);
    // Made smaller by 5 % steps until it fits; a step that no longer
    // changes the size ends the loop.
    while (w > r.width() || h > r.height()) {
      // An object of 200 by 100 in an area of 190 by 100 becomes 190 by 95 in one step. Small
      // sides can stick: 5 gives 4.75, which rounds back to 5, and the sides are then cut to the
      // area without keeping their proportion.
      const int nw = static_cast<int>(std::lround(w * 0.95)), nh = static_cast<int>(std::lround(h * 0.95));
      if (nw == w && nh == h) {
        w = std::min(w, std::max(r.width(), 1));
        h = std::min(h, std::max(r.height(), 1));
        break;
      }
      w = nw;
      h = nh;
    }
    const QRect place(r.x() + (r.width() - w) / 2, r.y() + (r.height() - h) / 2, w, h);
    const QImage picture = Presentation(i);
    if (!picture.isNull())
      painter.drawImage(place, picture);
    // An object without a picture draws nothing but still narrows the area for the next one.
    r = place;
  }
}

// Returns true when at least one object was opened. A refused or failed object does not stop the
// others.
bool TOleObj::ActivateAll() {
  bool opened = false;
  activations_.resize(doc_.objects.size());
  for (size_t i = 0; i < doc_.objects.size(); ++i) {
    const TOleData &d = doc_.objects[i].data;
    // A program, script or launcher would be run, not shown: a database from
    // elsewhere must not be able to start code that way.
    if ((d.form == TOleData::Form::Link && ole::IsLaunchableFile(PathOf(d))) ||
        (d.form == TOleData::Form::Embedded && ole::IsLaunchableType(d.mimeType))) {
      AppMessageBox("This object is a program or a launcher; it is not opened from the database.",
                    "OLE object", ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION);
      continue;
    }
    if (d.form == TOleData::Form::Link) {
      // The call stands left of the "||" so that it runs even when an earlier object has already
      // opened. A link gets no entry in activations_ and no callback, so its edits do not come
      // back into doc_.
      opened = ole::Activation::OpenLink(PathOf(d)) || opened;
      continue;
    }
    if (d.form != TOleData::Form::Embedded)
      continue;
    // An existing activation is used again. Its callback holds `this` and the index, so the entry
    // must not outlive this document or be moved to another slot.
    if (!activations_[i])
      activations_[i] = std::make_unique<ole::Activation>(
          [this, i](std::vector<uint8_t> bytes) { objectEdited(i, std::move(bytes)); });
    opened = activations_[i]->OpenEmbedded(d.mimeType, d.bytes) || opened;
  }
  return opened;
}

QString TOleObj::ScratchFile(size_t index) const {
  return index < activations_.size() && activations_[index] ? activations_[index]->ScratchFile() : QString();
}

// Receives the bytes of an edited embedded object. The listener in changed_ is called last, when
// data, picture and modified_ already agree.
void TOleObj::objectEdited(size_t index, std::vector<uint8_t> bytes) {
  if (index >= doc_.objects.size())
    return;
  TOleData &d = doc_.objects[index].data;
  d.bytes = std::move(bytes);
  // The picture follows the data where it can be made from it; a picture
  // the clipboard gave for data of its own kind stays.
  const QImage made = ole::PresentationOf(d.mimeType, d.bytes);
  // For "image/png" the stored picture is replaced after each edit; for a type outside "image/" a
  // new one is stored only if there was none. When no picture can be made, the old one stays.
  if (!made.isNull() && (d.presentation.empty() || d.mimeType.rfind("image/", 0) == 0))
    d.presentation = ole::EncodePng(made);
  pictures_.clear();
  modified_ = true;
  if (changed_)
    changed_();
}

// Setting the position an object already has does not mark the document as modified. The cached
// pictures stay valid, since they do not depend on the position.
void TOleObj::MoveObject(size_t index, int16_t x, int16_t y) {
  if (index >= doc_.objects.size())
    return;
  TOleObjectRecord &r = doc_.objects[index];
  if (r.x != x || r.y != y) {
    r.x = x;
    r.y = y;
    modified_ = true;
  }
}

// The cached picture can stay here too, because DrawAll scales it to the window's size while
// painting.
void TOleObj::SizeObject(size_t index, int16_t w, int16_t h) {
  if (index >= doc_.objects.size())
    return;
  TOleObjectRecord &r = doc_.objects[index];
  if (r.w != w || r.h != h) {
    r.w = w;
    r.h = h;
    modified_ = true;
  }
}

bool TOleObj::HasLinks() const {
  return std::any_of(doc_.objects.begin(), doc_.objects.end(), [](const TOleObjectRecord &r) {
    return r.data.form == TOleData::Form::Link;
  });
}

void TOleObj::UpdateLinks() {
  const QMimeDatabase types;
  for (TOleObjectRecord &r : doc_.objects) {
    if (r.data.form != TOleData::Form::Link)
      continue;
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(r.data.bytes.data()),
                                           static_cast<qsizetype>(r.data.bytes.size()));
    // A link whose file is missing keeps its last known type and picture, so it can still be
    // drawn.
    if (!QFile::exists(path))
      continue;
    const std::string type = types.mimeTypeForFile(path).name().toStdString();
    if (type != r.data.mimeType) {
      r.data.mimeType = type;
      modified_ = true;
    }
    // The file's picture as it is now.
    std::vector<uint8_t> picture = ole::EncodePng(ole::PresentationOfFile(path, type));
    // Compares the encoded bytes, so a file that looks the same as before does not mark the
    // document as modified.
    if (picture != r.data.presentation) {
      r.data.presentation = std::move(picture);
      pictures_.clear();
      modified_ = true;
    }
  }
}

// The last object stands for the whole document here and in QueryExtent. With no objects the size
// is 0, while QueryExtent leaves the earlier extent in place.
int32_t TOleObj::QuerySize() const {
  return doc_.objects.empty() ? 0 : TOleDocumentFile::DataSize(doc_.objects.back().data);
}

void TOleObj::QueryExtent() {
  if (doc_.objects.empty())
    return;
  extentW_ = doc_.objects.back().w;
  extentH_ = doc_.objects.back().h;
}

}  // namespace zev
