// The content test of the kind query: each format by its leading bytes,
// whatever the file is called, and look-alikes that are none of them.
#include <zev/filters/drawing_kind.h>

#include <gtest/gtest.h>

#include <string>

namespace zev::filters {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b)
    s.push_back(static_cast<char>(v));
  return s;
}

TEST(DrawingKind, FormatsByContent) {
  std::string pictV2(512, '\0');
  pictV2 += bytes({0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00});
  const struct {
    std::string head, extension, code;
  } cases[] = {
      {bytes({0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0}), "bin", "WPG"},
      {bytes({0x00, 0x22, 1, 't', 0x10, 0x22, 0, 1}), "", "CGM"},
      {"  BEGMF 'drawing';\n", "txt", "CGM"},
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n", "dat", "EPS"},
      {bytes({0xC5, 0xD0, 0xD3, 0xC6, 30, 0, 0, 0}), "", "EPS"},
      {"%PDF-1.5\n", "ai", "EPS"},  // an Illustrator file of today
      {"  0\nSECTION\n  2\nHEADER\n", "", "DXF"},
      {bytes({0x00, 0x20, 0xD3, 0xA8, 0xA8, 0, 0, 0}), "", "MET"},
      {"IN;SP1;PU0,0;PD100,100;", "xyz", "HGL"},
      {"\x1B" "E\x1B%0BIN;PA10,10;", "", "HGL"},
      {"SP1;PA0,0;PD10,10;", "plt", "HGL"},
      {pictV2, "", "PCT"},
      {bytes({0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0x11, 0x01, 0xFF}), "", "PCT"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DetectDrawing(c.head, c.extension), c.code) << c.code;
}

TEST(DrawingKind, LookAlikesAreNoDrawings) {
  const struct {
    std::string head, extension;
  } cases[] = {
      {"", "cgm"},
      {bytes({0xD7, 0xCD, 0xC6, 0x9A, 0, 0}), "wmf"},          // a metafile is opened directly
      {bytes({0x01, 0x00, 0x09, 0x00, 0x00, 0x03}), "wmf"},
      {"\x89PNG\r\n\x1A\n", "png"},
      {"SP1;PA0,0;", "txt"},                                    // plotter-like text in a text file
      {"INTRODUCTION\n", "hgl"},                                // a word, not a command
      {"IN;\x01\x02\x03", "hgl"},                               // control bytes are no plot
      {bytes({0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x0A}), "wpg"},  // a WordPerfect document
      {"0\nENDSEC\n", "dxf"},
      {"%PDF-1.5\n", "pdf"},  // a PDF document is no drawing of the kit
  };
  for (const auto &c : cases)
    EXPECT_EQ(DetectDrawing(c.head, c.extension), "") << c.head;
}

}  // namespace
}  // namespace zev::filters
