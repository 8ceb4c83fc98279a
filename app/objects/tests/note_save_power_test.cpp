// Saving an edited note of a stored entry, as the catalog does (the entry
// read whole, given the note and stored again under its key), under power
// cuts at every point of its trace and with ENOSPC or EIO at every write and
// sync: the entry is always there with its picture, with the old note or
// (once the save completed) the new one, and a failed save is reported.
#include "picture_fixture.h"

#include "zev/objects/bitmap_obj.h"
#include "zev/store/rez_file.h"

#include <trace_io.h>
#include <zev/host.h>
#include <zev/support/ui_seam.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zev {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Payload(const TBitmapObj &o) {
  const auto *p = static_cast<const uint8_t *>(zev_mem_lock(o.DataHandle));
  std::vector<uint8_t> v(p, p + o.DataSize);
  zev_mem_unlock(o.DataHandle);
  return v;
}

std::vector<uint8_t> Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool SaveNote(const std::string &db, const std::string &note) {
  auto file = TRezFile::Open(db, TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly);
  if (!file)
    return false;
  std::unique_ptr<TBitmapObj> entry(dynamic_cast<TBitmapObj *>(file->Get("N").release()));
  if (!entry)
    return false;
  entry->Note = note;
  return file->Put(*entry, "N") && file->Flush();
}

// The note of entry N when the database in `dir` opens soundly with the
// picture intact and nothing left beside it; "?" otherwise.
std::string NoteIn(const std::string &dir, const std::vector<uint8_t> &payload) {
  std::string note = "?";
  {
    TRezOpenReport rep;
    auto file = TRezFile::Open(dir + "/n.BIF", TSafeStream::Mode::ReadWrite, TRezRecovery::ReportOnly, &rep);
    if (!file || rep.outcome != TRezOpenReport::Outcome::Opened || file->Count() != 1)
      return "?";
    std::unique_ptr<TBitmapObj> entry(dynamic_cast<TBitmapObj *>(file->Get("N").release()));
    if (entry && entry->DataHandle != 0 && Payload(*entry) == payload)
      note = entry->Note;
  }
  return storetest::FileNames(dir) == std::vector<std::string>{"n.BIF"} ? note : "?";
}

class NoteSave : public ::testing::Test {
protected:
  void SetUp() override {
    InstallUi(&ui_);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string picture = test::WritePictureFile(24, 6, 5, "note-save.bmp", ZEVIMG_DIB);
    TBitmapObj o(picture);
    ASSERT_EQ(o.LoadPage(picture, 0, false), 1);
    o.ImageName = "N";
    o.Note = "old note";
    ASSERT_TRUE(o.AccuComp(true));
    payload_ = Payload(o);
    auto file = TRezFile::Open(db_, TSafeStream::Mode::Create, TRezRecovery::Rebuild);
    ASSERT_TRUE(file && file->Put(o, "N") && file->Flush());
  }
  void TearDown() override {
    InstallFileIo(nullptr);
    InstallUi(nullptr);
    fs::remove_all(dir_);
  }

  ScriptedUi ui_;
  std::string dir_ = test::TempPath("note-save");
  std::string db_ = dir_ + "/n.BIF";
  std::vector<uint8_t> payload_;
};

TEST_F(NoteSave, PowerCutAtEveryPointKeepsTheEntryWithTheOldOrTheNewNote) {
  storetest::TTraceIo io(dir_);
  InstallFileIo(&io);
  ASSERT_TRUE(SaveNote(db_, "new note"));
  InstallFileIo(nullptr);
  int failures = 0, images = 0;
  for (size_t k = 0; k <= io.Mark(); ++k)
    for (int variant = 0; variant < 5; ++variant) {
      const std::string image = test::TempPath("note-image-" + std::to_string(k) + "-" + std::to_string(variant));
      const auto cut = variant == 0   ? storetest::TTraceIo::Cut::DropAll
                       : variant == 1 ? storetest::TTraceIo::Cut::ApplyAll
                                      : storetest::TTraceIo::Cut::Random;
      io.BuildImage(k, cut, static_cast<uint32_t>(k * 31 + static_cast<size_t>(variant)), image);
      ++images;
      const std::string note = NoteIn(image, payload_);
      const bool good = note == "old note" || (note == "new note" && k > 0);
      // The finished save is the new note, whatever the cut.
      const bool final = k < io.Mark() || note == "new note";
      if (!good || !final) {
        ++failures;
        ADD_FAILURE() << "point " << k << " of " << io.Mark() << ", cut " << variant << ": note \"" << note << "\"";
      }
      fs::remove_all(image);
    }
  std::printf("[ power cut ] note save: %zu trace points, %d images, %d failures\n", io.Mark() + 1, images, failures);
}

TEST_F(NoteSave, WriteErrorsAreReportedAndKeepTheOldNote) {
  const auto before = Bytes(db_);
  long calls = 0;
  {
    storetest::TTraceIo counter(dir_);
    InstallFileIo(&counter);
    ASSERT_TRUE(SaveNote(db_, "counted"));
    InstallFileIo(nullptr);
    calls = counter.Calls();
  }
  int runs = 0;
  for (long n = 0; n < calls; ++n)
    for (int error : {ENOSPC, EIO})
      for (bool sticky : {false, true}) {
        fs::remove(db_);
        std::ofstream(db_, std::ios::binary)
            .write(reinterpret_cast<const char *>(before.data()), static_cast<std::streamsize>(before.size()));
        storetest::TTraceIo io(dir_);
        io.FailAt(n, error, sticky);
        InstallFileIo(&io);
        const bool saved = SaveNote(db_, "new note");
        InstallFileIo(nullptr);
        ++runs;
        const std::string note = NoteIn(dir_, payload_);
        const bool unconfirmed = sticky && n == calls - 1 && note == "new note";
        EXPECT_EQ(note, saved ? "new note" : unconfirmed ? "new note" : "old note")
            << "call " << n << " of " << calls << (error == EIO ? " EIO" : " ENOSPC") << (sticky ? " sticky" : "");
        if (!saved && !unconfirmed) {
          EXPECT_EQ(Bytes(db_), before) << "call " << n;
        }
      }
  std::printf("[ write errors ] note save: %d runs\n", runs);
}

}  // namespace
}  // namespace zev
