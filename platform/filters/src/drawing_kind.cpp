// Recognises the vector formats of the filter kit by their leading bytes.
#include <zev/filters/drawing_kind.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace zev::filters {

namespace {

unsigned byteAt(std::string_view s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u; }

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string upper(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view skipBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
    ++i;
  return s.substr(i);
}

// WordPerfect graphics: the WordPerfect file id, product 1 (WordPerfect)
// and file type 0x16 (graphics).
bool isWpg(std::string_view s) { return startsWith(s, "\xFFWPC") && byteAt(s, 9) == 0x16; }

// Binary CGM opens with BEGIN METAFILE (class 0, element 1); the clear-text
// encoding with the word BEGMF.
bool isCgm(std::string_view s) {
  const unsigned word = (byteAt(s, 0) << 8) | byteAt(s, 1);
  if (byteAt(s, 1) <= 0xFF && (word & 0xFFE0) == 0x0020) {
    // The metafile's name is a string of the length given in the command
    // (a long form uses 31 and a length word); the next command is of
    // class 1 (metafile descriptor) or an END METAFILE.
    const size_t len = word & 0x1F;
    if (len != 31) {
      const size_t next = 2 + len + (len & 1);
      const unsigned nextWord = (byteAt(s, next) << 8) | byteAt(s, next + 1);
      return nextWord <= 0xFFFF && ((nextWord >> 12) == 1 || (nextWord & 0xFFE0) == 0x0040);
    }
    return byteAt(s, 3) <= 0xFF;
  }
  return startsWith(upper(skipBlanks(s).substr(0, 5)), "BEGMF");
}

// PostScript (also older Illustrator files) or the binary header of a DOS
// EPS file; newer Illustrator files are PDF documents under their own name.
bool isEps(std::string_view s, std::string_view extension) {
  return startsWith(s, "%!PS") || startsWith(s, "\xC5\xD0\xD3\xC6") ||
         (startsWith(s, "%PDF-") && upper(extension) == "AI");
}

// A Macintosh picture: picture size, frame, then the version opcode; with or
// without the 512-byte file header.
bool isPict(std::string_view s) {
  for (size_t base : {size_t{512}, size_t{0}}) {
    const size_t v = base + 10;
    if (byteAt(s, v) == 0x11 && byteAt(s, v + 1) == 0x01)
      return true;  // version 1
    if (byteAt(s, v) == 0x00 && byteAt(s, v + 1) == 0x11 && byteAt(s, v + 2) == 0x02 && byteAt(s, v + 3) == 0xFF)
      return true;  // version 2
  }
  return false;
}

// AutoCAD exchange files: group code 0 with SECTION (text), or the binary
// form's sentinel.
bool isDxf(std::string_view s) {
  if (startsWith(s, "AutoCAD Binary DXF\r\n\x1A"))
    return true;
  std::string_view t = skipBlanks(s);
  if (!startsWith(t, "0"))
    return false;
  t = skipBlanks(t.substr(1));
  return startsWith(t, "SECTION");
}

// An OS/2 metafile: a structured field of Begin Document (D3 A8 A8).
bool isMet(std::string_view s) { return byteAt(s, 2) == 0xD3 && byteAt(s, 3) == 0xA8 && byteAt(s, 4) == 0xA8; }

// Plotter commands: two letters of the language followed by a parameter, a
// terminator or the next command, and only printable text around them.
bool isHpgl(std::string_view s, std::string_view extension) {
  std::string_view t = skipBlanks(s);
  // A leading printer escape (ESC E, ESC %...B) may introduce the plot.
  while (!t.empty() && t[0] == '\x1B') {
    size_t i = 1;
    while (i < t.size() && !std::isalpha(static_cast<unsigned char>(t[i])))
      ++i;
    t = skipBlanks(t.substr(std::min(i + 1, t.size())));
  }
  static constexpr std::string_view kOpeners[] = {"IN", "DF", "PU", "PD", "PA", "SP", "IP", "SC", "BP", "PS", "RO"};
  const std::string head = upper(t.substr(0, 2));
  if (std::find(std::begin(kOpeners), std::end(kOpeners), head) == std::end(kOpeners))
    return false;
  const unsigned after = byteAt(t, 2);
  const bool separated = after == ';' || after == ' ' || after == '\n' || after == '\r' || after == '-' ||
                         after == '+' || (after < 0x100 && std::isdigit(static_cast<int>(after)));
  if (!separated)
    return false;
  for (size_t i = 0; i < std::min<size_t>(t.size(), 256); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != 0x03 && c != 0x1B)
      return false;
  }
  // "IN;" is a plot whatever the file's name; other openers only in a file
  // named as a plot.
  if (startsWith(upper(t.substr(0, 3)), "IN;"))
    return true;
  const std::string ext = upper(extension);
  return ext == "HGL" || ext == "PLT" || ext == "HPG" || ext == "HPGL";
}

}  // namespace

std::string DetectDrawing(std::string_view head, std::string_view extension) {
  head = head.substr(0, kKindProbeBytes);
  if (isWpg(head))
    return "WPG";
  if (isEps(head, extension))
    return "EPS";
  if (isDxf(head))
    return "DXF";
  if (isMet(head))
    return "MET";
  if (isHpgl(head, extension))
    return "HGL";
  if (isPict(head))
    return "PCT";
  // Binary CGM's opening is two bytes of small values: tried last so the
  // formats with longer signatures win.
  if (isCgm(head))
    return "CGM";
  return {};
}

std::string DetectDrawingFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::string head(kKindProbeBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return DetectDrawing(head, dot == std::string::npos ? std::string_view{} : std::string_view(name).substr(dot + 1));
}

}  // namespace zev::filters
