// TOleObj: an entry's OLE object, the document that holds one or more
// embedded or linked objects and is stored as its "TPOF" document file.
// On this system an embedded object is clipboard data with its MIME type and
// a linked object is a link to a file. This header holds the document file's
// values and reader/writer, and the document itself (open, save, paste from
// the clipboard, drawing into the slide window, activation, extent, size).
#ifndef ZEV_OBJECTS_OLE_OBJ_H
#define ZEV_OBJECTS_OLE_OBJ_H

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

class QPainter;
class QRect;

namespace zev::ole {
class Activation;
}

namespace zev {

// The object data inside one object record.
struct TOleData {
  enum class Form : uint8_t {
    Foreign = 0,   // written by another OLE implementation: kept byte for byte
    Embedded = 1,  // clipboard data with its MIME type
    Link = 2,      // a link to a file
  };
  Form form = Form::Embedded;
  std::string mimeType;        // type of the data or of the linked file ("" unknown)
  std::vector<uint8_t> bytes;  // Embedded: the data; Link: the path (UTF-8);
                               // Foreign: everything from here to the file's end
  std::vector<uint8_t> presentation;  // PNG of the picture drawn for it ("" none)
  bool operator==(const TOleData &) const = default;
};

// One object record: the object window's record followed by its data.
struct TOleObjectRecord {
  static constexpr uint16_t kStreamType = 999;
  static constexpr uint8_t kFlagFromResource = 2;  // title..parameter absent
  static constexpr uint8_t kFlagExisted = 4;       // the window existed when written
  static constexpr uint32_t kDefaultStyle = 0x44000000;  // child, clip siblings

  int16_t status = 0;
  uint8_t flags = kFlagExisted;
  int16_t createOrder = 1;
  int16_t childCount = 0;
  std::string title;
  uint32_t style = kDefaultStyle;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, w = 0, h = 0;
  int32_t parameter = 0;
  int16_t id = 0;
  int16_t scroller = 0;
  TOleData data;
  bool operator==(const TOleObjectRecord &) const = default;
};

// The document file: "TPOF", a 16-bit object count, the object records.
struct TOleDocumentFile {
  enum class ReadResult { Ok, BadSignature, BadContents };

  std::vector<TOleObjectRecord> objects;
  // Objects counted in the file beyond those listed: they sit inside the
  // trailing foreign data of the last object and are written back with it.
  uint16_t hiddenObjects = 0;

  // Reads a document file image. Bounded: every size is checked against the
  // bytes that are there, nothing is allocated beyond them.
  static ReadResult Read(std::span<const uint8_t> bytes, TOleDocumentFile &out);
  std::vector<uint8_t> Write() const;
  // The byte size of one record's data as written (the object's size).
  static int32_t DataSize(const TOleData &data);
};

class TOleObj {
public:
  static constexpr std::string_view kCaption = "OLE Object Status";
  static constexpr std::string_view kImportTitle = "Ole Window";
  static constexpr std::string_view kExtractTitle = "OleObj Window";

  // Creates the document on `path` and opens it; a path naming no document
  // ("Paste.ole", "PasteLnk.ole", or one that cannot be opened as a
  // document) gives an untitled document, into which the paste names paste
  // the clipboard's object (embedded, or linked for "PasteLnk.ole"). Never
  // null.
  static std::unique_ptr<TOleObj> Create(std::string title, const std::string &path);
  ~TOleObj();
  TOleObj(const TOleObj &) = delete;
  TOleObj &operator=(const TOleObj &) = delete;

  // Opens `path` as the document: a missing file is a new empty document
  // (true); another signature shows "File format error %s.", damaged
  // contents "Error reading file %s." (false, the document stays empty).
  // When links are found the user is asked once whether to update them.
  bool Open(const std::string &path);
  // Writes the document file ("Error creating file %s.", "Error writing
  // file %s." on failure); clears the modified mark on success.
  bool Save();
  bool SaveAs(const std::string &path);
  // Writes the document into another file (an export) with the same
  // messages on failure; the document keeps its own file name and modified
  // mark.
  bool WriteCopy(const std::string &path) const;

  // Adds an embedded object (clipboard data) or a link; the object becomes
  // the selected one and the document is modified. `width`/`height` in pixels.
  // `presentation` is the picture drawn for it (null: made from the data).
  void AddEmbedded(std::string mimeType, std::vector<uint8_t> data, int16_t width, int16_t height,
                   const QImage &presentation = {});
  void AddLink(const std::string &path, std::string mimeType, int16_t width, int16_t height,
               const QImage &presentation = {});
  // Adds the clipboard's object, embedded or linked; false (and nothing
  // added, nothing shown) when the clipboard holds none.
  bool Paste(bool link);
  // Puts the selected object (else the last) on the clipboard as other
  // applications take it: its native data under its type, or its file as a
  // link, and its picture. False when there is none, or it is another
  // implementation's data.
  bool CopyToClipboard() const;
  // The picture of object `index`: the stored one, else one made from its
  // data or linked file; null for foreign data.
  QImage Presentation(size_t index) const;
  // Draws every object into `area`: each at its size, made smaller by steps
  // of 5 % until it fits, centred in what the one before it took.
  void DrawAll(QPainter &painter, const QRect &area) const;
  // Opens every object in the user's default application (verb 99). An
  // embedded object's edits there come back into it (the document is then
  // modified and the change callback runs). False when none could be opened.
  bool ActivateAll();
  // The scratch file activation opened for object `index` ("" none).
  QString ScratchFile(size_t index) const;
  // Runs after an activated object's data changed.
  void SetChangeCallback(std::function<void()> changed) { changed_ = std::move(changed); }
  // Moves or sizes object `index`; marks the document modified only when a
  // value changes.
  void MoveObject(size_t index, int16_t x, int16_t y);
  void SizeObject(size_t index, int16_t w, int16_t h);
  // Refreshes every link's type from its file (the answer Yes to the link
  // question).
  void UpdateLinks();

  // Size in bytes of the last object's data (0 without objects).
  int32_t QuerySize() const;
  // Extent := size of the last object, in pixels.
  void QueryExtent();
  int16_t ExtentWidth() const { return extentW_; }
  int16_t ExtentHeight() const { return extentH_; }
  int16_t PaletteQuery() const { return paletteSize_; }
  bool IsModified() const { return modified_; }
  bool CanClose() const { return true; }
  bool HasLinks() const;

  const std::string &Title() const { return title_; }
  const std::string &FileName() const { return fileName_; }
  // "OLE Object Status - <name part>" or "OLE Object Status - (Untitled)".
  const std::string &Caption() const { return caption_; }
  const TOleDocumentFile &Document() const { return doc_; }
  int Selected() const { return selected_; }

private:
  explicit TOleObj(std::string title);
  void setFileName(const std::string &path);
  void message(std::string_view format, const std::string &path) const;
  bool writeFile(const std::string &path, const TOleDocumentFile &doc) const;
  void add(TOleObjectRecord record);
  void objectEdited(size_t index, std::vector<uint8_t> bytes);
  QImage makePresentation(size_t index) const;
  std::string title_;
  std::string fileName_;
  std::string caption_;
  TOleDocumentFile doc_;
  int selected_ = -1;
  bool modified_ = false;
  int16_t paletteSize_ = 1;
  int16_t extentW_ = 0, extentH_ = 0;
  std::vector<std::unique_ptr<ole::Activation>> activations_;
  // The objects' pictures as drawn, made once (cleared when objects change).
  mutable std::vector<QImage> pictures_;
  std::function<void()> changed_;
};

}  // namespace zev

#endif  // ZEV_OBJECTS_OLE_OBJ_H
