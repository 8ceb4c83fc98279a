// AR_DECOMPRESS on files: results, the files it leaves, and its messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "lh5common/crc16.h"
#include "lh5unpack/lh5unpack.h"
#include "stream_builder.h"
#include "zev/host.h"

namespace fs = std::filesystem;

namespace {

// One captured message box. The caption is stored before the text, the reverse of the order in
// which the hook receives them.
struct Shown {
  std::string caption, text;
  unsigned style;
};

class ArDecompress : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // share the name, so each relies on TearDown having removed the directory.
    dir_ = fs::temp_directory_path() / ("lh5unpack-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // A lambda without captures converts to a plain function pointer, so the vector to fill has to
    // travel through the user pointer.
    zev_set_message_box_hook(
        [](void *user, const char *text, const char *caption, unsigned style) {
          static_cast<std::vector<Shown> *>(user)->push_back({caption, text, style});
          return int{ZEV_IDOK};
        },
        &shown_);
  }
  void TearDown() override {
    // The hook holds the address of shown_, which dies with the fixture, so it is unregistered
    // here.
    zev_set_message_box_hook(nullptr, nullptr);
    fs::remove_all(dir_);
  }
  std::string path(const char *name) const { return (dir_ / name).string(); }
  void write(const std::string &p, const std::vector<uint8_t> &bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a test hands the path to AR_DECOMPRESS.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened also reads as empty, so an empty result alone does not prove that
  // the file exists.
  std::vector<uint8_t> read(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  std::vector<Shown> shown_;
};

}  // namespace

TEST_F(ArDecompress, ExpandsStoredAndCodedMembers) {
  std::vector<uint8_t> data(30000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 / 5);
  write(path("stored.lzh"), lh5test::member("-lh0-", data, 30000, lh5test::crc16(data), "s"));
  EXPECT_EQ(AR_DECOMPRESS(path("stored.lzh").c_str(), "shown", path("out").c_str()), 1);
  EXPECT_EQ(read(path("out")), data);

  lh5test::BitWriter w;
  // Both codes have a single symbol and cost no bits per item: the 5000 literals are carried by
  // the 52-bit block header alone, 7 bytes after padding.
  lh5test::Block{lh5test::Code::one('w'), lh5test::Code::one(0),
                 std::vector<lh5test::Item>(5000, lh5test::Item::lit('w'))}
      .write(w);
  std::vector<uint8_t> ws(5000, 'w');
  write(path("coded.lzh"), lh5test::member("-lh5-", w.finish(), 5000, lh5test::crc16(ws), "c"));
  // An existing output file is truncated.
  write(path("out"), std::vector<uint8_t>(90000, 1));
  EXPECT_EQ(AR_DECOMPRESS(path("coded.lzh").c_str(), "shown", path("out").c_str()), 1);
  EXPECT_EQ(read(path("out")), ws);

  // The CRC starts at 0 and no bytes change it, so a CRC field of 0 matches an empty member.
  write(path("empty.lzh"), lh5test::member("-lh0-", {}, 0, 0, "e"));
  EXPECT_EQ(AR_DECOMPRESS(path("empty.lzh").c_str(), "shown", path("out").c_str()), 1);
  EXPECT_TRUE(read(path("out")).empty());
  // Nothing clears shown_ in this test, so this covers all three expansions.
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ArDecompress, FailuresAndTheirMessages) {
  // A packed file that cannot be opened: 0, no message, no output.
  EXPECT_EQ(AR_DECOMPRESS(path("missing.lzh").c_str(), "shown", path("out").c_str()), 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(fs::exists(path("out")));
  EXPECT_EQ(AR_DECOMPRESS(nullptr, nullptr, nullptr), 0);

  std::vector<uint8_t> data(10, 'd');
  write(path("p.lzh"), lh5test::member("-lh0-", data, 10, lh5test::crc16(data), "member"));
  // The output cannot be created.
  std::string bad = path("no/such/dir/out");
  EXPECT_EQ(AR_DECOMPRESS(path("p.lzh").c_str(), "shown", bad.c_str()), 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Can't open XtractFN:");
  EXPECT_EQ(shown_[0].text, bad);
  EXPECT_EQ(shown_[0].style, unsigned{ZEV_MB_OK});
  shown_.clear();

  // Unknown method: the output is created and left empty.
  write(path("m.lzh"), lh5test::member("-lh7-", data, 10, 0, "member"));
  EXPECT_EQ(AR_DECOMPRESS(path("m.lzh").c_str(), "shown", path("out").c_str()), 0);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "Unknown method:");
  EXPECT_EQ(shown_[0].text, "member");
  // Checked separately because read() would return an empty vector for a missing file too.
  EXPECT_TRUE(fs::exists(path("out")));
  EXPECT_TRUE(read(path("out")).empty());
  shown_.clear();

  // CRC mismatch: written in full, one message, result 1.
  write(path("c.lzh"), lh5test::member("-lh0-", data, 10, 0x1234, "member"));
  EXPECT_EQ(AR_DECOMPRESS(path("c.lzh").c_str(), "shown", path("out").c_str()), 1);
  EXPECT_EQ(read(path("out")), data);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].caption, "CRC error:");
  shown_.clear();
  // The checked form says so too; a member whose CRC matches is sound.
  int crcMatched = -1;
  // crcMatched starts at -1, so finding 0 shows that the call stored a verdict.
  EXPECT_EQ(AR_DECOMPRESS_CHECKED(path("c.lzh").c_str(), "shown", path("out").c_str(), &crcMatched), 1);
  EXPECT_EQ(crcMatched, 0);
  write(path("s.lzh"), lh5test::member("-lh0-", data, 10, lh5::crc16(0, data.data(), data.size()), "member"));
  EXPECT_EQ(AR_DECOMPRESS_CHECKED(path("s.lzh").c_str(), "shown", path("out").c_str(), &crcMatched), 1);
  EXPECT_EQ(crcMatched, 1);
  // Drops what the checked call on c.lzh reported, so that the next case can expect no messages.
  shown_.clear();

  // No member at all: an empty output and 0; stale output does not survive.
  write(path("none.lzh"), {0});
  // Ten old bytes are planted so that an empty file afterwards proves truncation.
  write(path("out"), data);
  EXPECT_EQ(AR_DECOMPRESS(path("none.lzh").c_str(), "shown", path("out").c_str()), 0);
  EXPECT_TRUE(read(path("out")).empty());
  EXPECT_TRUE(shown_.empty());

  // A header cut short.
  auto cut = lh5test::member("-lh0-", data, 10, 0, "member");
  // The first byte announces 31 header bytes (25 fixed and 6 of name). Keeping 12 bytes leaves the
  // size, the checksum and only 10 of those 31.
  cut.resize(12);
  write(path("cut.lzh"), cut);
  EXPECT_EQ(AR_DECOMPRESS(path("cut.lzh").c_str(), "shown", path("out").c_str()), 0);
  ASSERT_EQ(shown_.size(), 1u);
  // Here the reason is in the text under a general caption, whereas the messages above name the
  // problem in the caption.
  EXPECT_EQ(shown_[0].text, "Can't read");
  EXPECT_EQ(shown_[0].caption, "AR Error");
}
