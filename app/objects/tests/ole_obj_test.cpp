// The OLE document file: its bytes, object data kept byte for byte (this
// system's own and another implementation's), opening, saving, the link
// question, and the document's sizes.
#include <zev/objects/ole_obj.h>

#include <zev/host.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "media_test_util.h"

namespace {

using mediatest::PutLE;
using mediatest::ReadAll;
using mediatest::WriteAll;
using zev::TOleData;
using zev::TOleDocumentFile;
using zev::TOleObj;
using zev::TOleObjectRecord;

class OleObjTest : public mediatest::MediaTest {};

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

void Append(std::vector<uint8_t> &out, const std::vector<uint8_t> &more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The object window record before its data, built field by field.
std::vector<uint8_t> WindowRecord(uint8_t flags, int16_t order, std::string_view title, uint32_t style,
                                  int16_t x, int16_t y, int16_t w, int16_t h, int16_t id) {
  std::vector<uint8_t> o;
  PutLE(o, 999, 2);
  PutLE(o, 0, 2);  // status
  PutLE(o, flags, 1);
  PutLE(o, static_cast<uint16_t>(order), 2);
  PutLE(o, 0, 2);  // child count
  if ((flags & 2) == 0) {
    PutLE(o, title.size(), 2);
    Append(o, Bytes(title));
    PutLE(o, style, 4);
    PutLE(o, 0, 4);  // extended style
    PutLE(o, static_cast<uint16_t>(x), 2);
    PutLE(o, static_cast<uint16_t>(y), 2);
    PutLE(o, static_cast<uint16_t>(w), 2);
    PutLE(o, static_cast<uint16_t>(h), 2);
    PutLE(o, 0, 4);  // parameter
  }
  PutLE(o, static_cast<uint16_t>(id), 2);
  PutLE(o, 0, 2);  // scroller
  return o;
}

std::vector<uint8_t> OwnData(uint8_t form, std::string_view mime, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> o = Bytes("ZOLE");
  PutLE(o, 1, 1);
  PutLE(o, form, 1);
  PutLE(o, mime.size(), 2);
  Append(o, Bytes(mime));
  PutLE(o, data.size(), 4);
  Append(o, data);
  return o;
}

std::vector<uint8_t> Document(uint16_t count, const std::vector<std::vector<uint8_t>> &parts) {
  std::vector<uint8_t> o = Bytes("TPOF");
  PutLE(o, count, 2);
  for (const auto &p : parts)
    Append(o, p);
  return o;
}

// Documents read and written again come out byte for byte: this system's
// own data, data of another OLE implementation (to the end of the file,
// with the objects inside it), windows made from resources.
TEST_F(OleObjTest, DocumentsAreKeptByteForByte) {
  const auto png = mediatest::Pattern(3000, false);
  const auto foreign = mediatest::Pattern(777, false);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t objects;
    TOleData::Form lastForm;
  } cases[] = {
      {"empty", Document(0, {}), 0, TOleData::Form::Embedded},
      {"embedded",
       Document(1, {WindowRecord(4, 1, "", TOleObjectRecord::kDefaultStyle, 0, 0, 120, 80, 0),
                    OwnData(1, "image/png", png)}),
       1, TOleData::Form::Embedded},
      {"link and embedded",
       Document(2, {WindowRecord(4, 1, "t", 0x44000000, 3, 4, 5, 6, 7),
                    OwnData(2, "text/plain", Bytes("/home/u/notes.txt")),
                    WindowRecord(4, 2, "", 0x44000000, 10, 10, 200, 100, 0),
                    OwnData(1, "application/octet-stream", {})}),
       2, TOleData::Form::Embedded},
      {"foreign", Document(1, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 90, 60, 0), foreign}), 1,
       TOleData::Form::Foreign},
      {"foreign holding two more",
       Document(3, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 90, 60, 0), foreign}), 1,
       TOleData::Form::Foreign},
      {"own then foreign",
       Document(2, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 1, 1, 0), OwnData(1, "a/b", {1, 2}),
                    WindowRecord(4, 2, "", 0x44000000, 0, 0, 2, 2, 0), foreign}),
       2, TOleData::Form::Foreign},
      {"from resource", Document(1, {WindowRecord(2 | 4, 1, "", 0, 0, 0, 0, 0, 33), OwnData(1, "x/y", {9})}),
       1, TOleData::Form::Embedded},
      {"own layout without the mark",
       Document(1, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 1, 1, 0),
                    [] {
                      auto d = OwnData(1, "a/b", {1, 2});
                      d[0] = 'X';
                      return d;
                    }()}),
       1, TOleData::Form::Foreign},
      {"magic but not own data",
       Document(1, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 1, 1, 0), Bytes("ZOLE\x07zz")}), 1,
       TOleData::Form::Foreign},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TOleDocumentFile doc;
    ASSERT_EQ(TOleDocumentFile::Read(c.bytes, doc), TOleDocumentFile::ReadResult::Ok);
    ASSERT_EQ(doc.objects.size(), c.objects);
    if (c.objects > 0) {
      EXPECT_EQ(doc.objects.back().data.form, c.lastForm);
    }
    EXPECT_EQ(doc.Write(), c.bytes);
  }
}

TEST_F(OleObjTest, FieldsAreReadInOrder) {
  const auto bytes = Document(1, {WindowRecord(4, 1, "Title", 0x44040000, -3, 4, 250, 120, 12),
                                  OwnData(2, "image/png", Bytes("/tmp/a.png"))});
  TOleDocumentFile doc;
  ASSERT_EQ(TOleDocumentFile::Read(bytes, doc), TOleDocumentFile::ReadResult::Ok);
  const TOleObjectRecord &r = doc.objects.at(0);
  EXPECT_EQ(r.flags, 4);
  EXPECT_EQ(r.createOrder, 1);
  EXPECT_EQ(r.title, "Title");
  EXPECT_EQ(r.style, 0x44040000u);
  EXPECT_EQ(r.x, -3);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(r.w, 250);
  EXPECT_EQ(r.h, 120);
  EXPECT_EQ(r.id, 12);
  EXPECT_EQ(r.data.form, TOleData::Form::Link);
  EXPECT_EQ(r.data.mimeType, "image/png");
  EXPECT_EQ(r.data.bytes, Bytes("/tmp/a.png"));
  EXPECT_EQ(TOleDocumentFile::DataSize(r.data), 4 + 1 + 1 + 2 + 9 + 4 + 10);
}

// Damaged documents: every cut of a good one, and records with fields no
// object window can have.
TEST_F(OleObjTest, DamagedDocumentsAreRefused) {
  const auto good = Document(2, {WindowRecord(4, 1, "ab", 0x44000000, 1, 2, 3, 4, 5),
                                 OwnData(1, "m/t", {1, 2, 3}),
                                 WindowRecord(4, 2, "", 0x44000000, 1, 2, 3, 4, 5),
                                 OwnData(2, "", Bytes("/x"))});
  TOleDocumentFile doc;
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const std::span<const uint8_t> part(good.data(), cut);
    const auto want = cut < 4 ? TOleDocumentFile::ReadResult::BadSignature
                              : TOleDocumentFile::ReadResult::BadContents;
    // A cut inside the last object's own data leaves foreign-looking bytes:
    // kept as they are, still a good read.
    const auto got = TOleDocumentFile::Read(part, doc);
    if (got == TOleDocumentFile::ReadResult::Ok) {
      EXPECT_EQ(doc.Write(), std::vector<uint8_t>(part.begin(), part.end())) << cut;
    } else {
      EXPECT_EQ(got, want) << cut;
    }
  }
  auto bad = [](auto edit) {
    auto b = Document(1, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 1, 1, 0), OwnData(1, "a", {})});
    edit(b);
    return b;
  };
  const std::vector<std::vector<uint8_t>> refused = {
      bad([](auto &b) { b[6] = 0x01; }),   // stream type 998 + ...
      bad([](auto &b) { b[13] = 1; }),     // a child count
      bad([](auto &b) { b[6 + 2 + 7 + 2 + 4 + 4 + 8 + 4 + 2] = 1; }),  // a scroller
      bad([](auto &b) { b.resize(6 + 2 + 7 + 2 + 4 + 4 + 8 + 4 + 4); }),  // no data
  };
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_EQ(TOleDocumentFile::Read(refused[i], doc), TOleDocumentFile::ReadResult::BadContents) << i;
  EXPECT_EQ(TOleDocumentFile::Read(Bytes("TPOX\0\0"), doc), TOleDocumentFile::ReadResult::BadSignature);
}

TEST_F(OleObjTest, OpeningDocuments) {
  // A file that is not there is a new, empty document without a message.
  auto missing = TOleObj::Create(std::string(TOleObj::kImportTitle), Work("new.ole"));
  EXPECT_EQ(missing->FileName(), Work("new.ole"));
  EXPECT_EQ(missing->Caption(), "OLE Object Status - new.ole");
  EXPECT_EQ(missing->Document().objects.size(), 0u);
  EXPECT_FALSE(missing->IsModified());

  // "TPOF" with a count of 0: no objects.
  WriteAll(Work("empty.ole"), Document(0, {}));
  EXPECT_TRUE(missing->Open(Work("empty.ole")));
  EXPECT_EQ(missing->QuerySize(), 0);
  EXPECT_TRUE(Boxes().empty());

  WriteAll(Work("bad.ole"), Bytes("GIF89a......"));
  EXPECT_FALSE(missing->Open(Work("bad.ole")));
  WriteAll(Work("cut.ole"), Bytes("TPOF\x01"));
  EXPECT_FALSE(missing->Open(Work("cut.ole")));
  const std::vector<std::string> want = {
      "OLE Object Status | File format error " + Work("bad.ole") + ".",
      "OLE Object Status | Error reading file " + Work("cut.ole") + "."};
  EXPECT_EQ(Boxes(), want);
  EXPECT_EQ(ui_.Boxes().at(0).style, unsigned{ZEV_MB_OK | ZEV_MB_ICONEXCLAMATION});

  // A document that cannot be read makes an untitled one; so do the paste names.
  ui_.ClearRecords();
  for (const std::string &path : {Work("bad.ole"), Scratch("Paste.ole"), Scratch("PasteLnk.ole")}) {
    auto o = TOleObj::Create(std::string(TOleObj::kExtractTitle), path);
    EXPECT_EQ(o->FileName(), "");
    EXPECT_EQ(o->Caption(), "OLE Object Status - (Untitled)");
    EXPECT_EQ(o->Title(), TOleObj::kExtractTitle);
  }
}

// Saved documents open again with the same objects; the data stays byte
// for byte; saving clears the modified mark and numbers the objects.
TEST_F(OleObjTest, SaveAndOpenAgain) {
  auto o = TOleObj::Create("Ole Window", Scratch("Paste.ole"));
  const auto data = mediatest::Pattern(70000, false);
  o->AddEmbedded("image/png", data, 120, 90);
  o->AddLink("/home/user/plan.odg", "application/vnd.oasis.opendocument.graphics", 40, 30);
  EXPECT_TRUE(o->IsModified());
  EXPECT_EQ(o->Selected(), 1);
  EXPECT_FALSE(o->Save());  // untitled: no file to write
  ASSERT_TRUE(o->SaveAs(Work("doc.ole")));
  EXPECT_FALSE(o->IsModified());
  EXPECT_EQ(o->Caption(), "OLE Object Status - doc.ole");

  ui_.ClearRecords();
  ui_.QueueAnswer(ZEV_IDNO);
  auto again = TOleObj::Create("OleObj Window", Work("doc.ole"));
  ASSERT_EQ(again->Document().objects.size(), 2u);
  EXPECT_EQ(again->Document().objects[0].data.bytes, data);
  EXPECT_EQ(again->Document().objects[0].createOrder, 1);
  EXPECT_EQ(again->Document().objects[1].createOrder, 2);
  EXPECT_EQ(again->Document().objects, o->Document().objects);
  again->QueryExtent();
  EXPECT_EQ(again->ExtentWidth(), 40);
  EXPECT_EQ(again->ExtentHeight(), 30);
  EXPECT_EQ(again->QuerySize(), TOleDocumentFile::DataSize(o->Document().objects[1].data));
  // Saving an unchanged document writes the same file.
  const auto first = ReadAll(Work("doc.ole"));
  ASSERT_TRUE(again->Save());
  EXPECT_EQ(ReadAll(Work("doc.ole")), first);
}

// The link question is asked once however many links there are; Yes
// updates them.
TEST_F(OleObjTest, LinkQuestionOnce) {
  WriteAll(Work("pic.png"), Bytes("\x89PNG\r\n\x1a\n"));
  auto o = TOleObj::Create("Ole Window", Work("links.ole"));
  o->AddLink(Work("pic.png"), "", 10, 10);
  o->AddLink(Work("pic.png"), "", 20, 20);
  o->AddLink(Work("missing.png"), "old/type", 20, 20);
  ASSERT_TRUE(o->Save());
  for (int answer : {ZEV_IDNO, ZEV_IDYES}) {
    ui_.ClearRecords();
    ui_.QueueAnswer(answer);
    ASSERT_TRUE(o->Open(Work("links.ole")));
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text, "This file contains linked objects.\rUpdate links now?");
    EXPECT_EQ(ui_.Boxes()[0].style, unsigned{ZEV_MB_YESNO | ZEV_MB_ICONEXCLAMATION});
    const auto &objects = o->Document().objects;
    EXPECT_EQ(objects[0].data.mimeType, answer == ZEV_IDYES ? "image/png" : "");
    EXPECT_EQ(objects[2].data.mimeType, "old/type");
    EXPECT_EQ(o->IsModified(), answer == ZEV_IDYES);
  }
}

TEST_F(OleObjTest, MovingAndSizingMarkChangesOnly) {
  auto o = TOleObj::Create("Ole Window", Work("m.ole"));
  o->AddEmbedded("a/b", {1}, 50, 40);
  ASSERT_TRUE(o->Save());
  o->MoveObject(0, 0, 0);
  o->SizeObject(0, 50, 40);
  o->MoveObject(5, 1, 1);
  EXPECT_FALSE(o->IsModified());
  o->MoveObject(0, 3, 0);
  EXPECT_TRUE(o->IsModified());
  ASSERT_TRUE(o->Save());
  o->SizeObject(0, 50, 41);
  EXPECT_TRUE(o->IsModified());
}

// New objects go before data of another implementation, which runs to the
// end of the file; such a document keeps its bytes when saved again.
TEST_F(OleObjTest, ForeignDataStaysLast) {
  const auto foreign = mediatest::Pattern(500, false);
  const auto bytes = Document(2, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 90, 60, 0), foreign});
  WriteAll(Work("f.ole"), bytes);
  auto o = TOleObj::Create("Ole Window", Work("f.ole"));
  ASSERT_EQ(o->Document().objects.size(), 1u);
  EXPECT_EQ(o->QuerySize(), 500);
  ASSERT_TRUE(o->Save());
  EXPECT_EQ(ReadAll(Work("f.ole")), bytes);
  o->AddEmbedded("a/b", {1, 2}, 5, 5);
  EXPECT_EQ(o->Selected(), 0);
  ASSERT_TRUE(o->Save());
  TOleDocumentFile doc;
  ASSERT_EQ(TOleDocumentFile::Read(ReadAll(Work("f.ole")), doc), TOleDocumentFile::ReadResult::Ok);
  ASSERT_EQ(doc.objects.size(), 2u);
  EXPECT_EQ(doc.hiddenObjects, 1);
  EXPECT_EQ(doc.objects[1].data.bytes, foreign);
}

TEST_F(OleObjTest, SaveFailuresAreReported) {
  auto o = TOleObj::Create("Ole Window", Work("no/dir/x.ole"));
  EXPECT_FALSE(o->Save());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"OLE Object Status | Error creating file " +
                                              Work("no/dir/x.ole") + "."});
}

}  // namespace

namespace {

std::vector<uint8_t> PngOf(const QImage &image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {data.begin(), data.end()};
}

QImage Filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

}  // namespace

// A record written before records carried a picture still loads: its
// picture is made from its data when drawn, and it is written back as it
// was. A record with a picture keeps it through saving and opening.
TEST_F(OleObjTest, PresentationPictureOldAndNewRecords) {
  const auto png = PngOf(Filled(30, 20, Qt::red));
  const auto old = Document(1, {WindowRecord(4, 1, "", 0x44000000, 0, 0, 30, 20, 0), OwnData(1, "image/png", png)});
  WriteAll(Work("old.ole"), old);
  auto o = TOleObj::Create("OleObj Window", Work("old.ole"));
  ASSERT_EQ(o->Document().objects.size(), 1u);
  EXPECT_TRUE(o->Document().objects[0].data.presentation.empty());
  const QImage made = o->Presentation(0);
  ASSERT_EQ(made.size(), QSize(30, 20));
  EXPECT_EQ(made.pixelColor(5, 5), QColor(Qt::red));
  ASSERT_TRUE(o->Save());
  EXPECT_EQ(ReadAll(Work("old.ole")), old);

  // Native data of an application with a picture of its own.
  const std::vector<uint8_t> native = {'<', 'o', 'f', 'f', 'i', 'c', 'e', '/', '>'};
  o->AddEmbedded("application/x-test-office", native, 40, 24, Filled(40, 24, Qt::blue));
  ASSERT_TRUE(o->Save());
  const auto saved = ReadAll(Work("old.ole"));
  auto again = TOleObj::Create("OleObj Window", Work("old.ole"));
  ASSERT_EQ(again->Document().objects.size(), 2u);
  EXPECT_EQ(again->Document().objects, o->Document().objects);
  EXPECT_EQ(again->Document().objects[1].data.bytes, native);
  EXPECT_EQ(again->Presentation(1).pixelColor(3, 3), QColor(Qt::blue));
  EXPECT_EQ(again->QuerySize(), TOleDocumentFile::DataSize(o->Document().objects[1].data));
  ASSERT_TRUE(again->Save());
  EXPECT_EQ(ReadAll(Work("old.ole")), saved);
}

// Drawing fits each object into what is left, centred, and ends in areas
// too small for 5 % steps to make a difference.
TEST_F(OleObjTest, DrawAllFitsAndCentres) {
  auto o = TOleObj::Create("Ole Window", Scratch("Paste.ole"));
  o->AddEmbedded("application/x-test", {1}, 400, 200, Filled(8, 4, Qt::green));
  struct Case {
    QSize area;
    QRect want;  // where the object is drawn
  } cases[] = {
      {{600, 300}, {100, 50, 400, 200}},
      {{200, 200}, {}},
      {{6, 6}, {}},
      {{1, 1}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.area.width());
    QImage canvas(c.area, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
      QPainter p(&canvas);
      o->DrawAll(p, canvas.rect());
    }
    // The picture is green wherever it is drawn; the rest stays black.
    QRect drawn;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x)
        if (canvas.pixelColor(x, y) == QColor(Qt::green))
          drawn |= QRect(x, y, 1, 1);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(canvas.rect().contains(drawn));
    if (!c.want.isNull()) {
      EXPECT_EQ(drawn, c.want);
    }
    // Centred, and no larger than the area.
    EXPECT_LE(std::abs(drawn.left() - (canvas.width() - drawn.right() - 1)), 1);
    EXPECT_LE(std::abs(drawn.top() - (canvas.height() - drawn.bottom() - 1)), 1);
  }
}
