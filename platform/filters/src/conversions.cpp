// Outside converters in private folders: the source is copied in under a
// fixed name, so nothing of its own name reaches a command line, and the
// result is taken from the folder only when the converter ended well.
#include <zev/filters/conversions.h>
#include <zev/filters/converter.h>
#include <zev/filters/kit_api.h>

#include <gdi/writer.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>

namespace zev::filters {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Three conversions share one course: stage finds the converter and copies the source into a fresh
// PrivateDir, RunConverter runs the program there under a time limit, and the output is checked
// before the target is written. codeOf turns the outcome of a run into the kit's code. A program
// that cannot be found or started gives ZEV_FILTER_MISSING, apart from ordinary failure, so a
// caller can turn to another converter. The PrivateDir local removes its folder on every return,
// so the result has to be copied out before that.
int16_t codeOf(RunResult r) {
  switch (r) {
  case RunResult::Ok:
    return ZEV_FILTER_OK;
  case RunResult::TimedOut:
    return ZEV_FILTER_TIMEOUT;
  case RunResult::NotStarted:
    return ZEV_FILTER_MISSING;
  case RunResult::Failed:
    break;
  }
  return ZEV_FILTER_FAILED;
}

bool copyIn(const std::string &source, const fs::path &to) {
  std::error_code ec;
  fs::copy_file(source, to, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// What every conversion does first: find the converter `program`, and copy
// the source into the private folder `dir` as `inName` (at `in`).
// ZEV_FILTER_OK, or the code to give back.
int16_t stage(const std::string &program, const std::string &source, const PrivateDir &dir, const std::string &inName,
              std::string &converter, fs::path &in) {
  // The lookup comes before the check of the folder, so an absent converter is reported as missing
  // even when no private folder could be made.
  converter = FindConverter(program);
  if (converter.empty())
    return ZEV_FILTER_MISSING;
  if (!dir.ok())
    return ZEV_FILTER_FAILED;
  in = fs::path(dir.path()) / inName;
  return copyIn(source, in) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
}

// An empty output counts as failure, because a converter may end well and still write nothing. Up
// to 1 GiB is held in memory on the way, and the target is not opened until the whole result has
// been read.
bool copyOut(const fs::path &from, const std::string &target) {
  std::string bytes;
  return ReadWholeFile(from.string(), bytes, size_t(1) << 30) && !bytes.empty() &&
         WriteWholeFile(target, bytes.data(), bytes.size());
}

}  // namespace

bool ReadWholeFile(const std::string &path, std::string &out, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the stream cannot be positioned, so the sign is tested before the cast to
  // unsigned. The limit is applied before the buffer is sized.
  if (size < 0 || static_cast<uint64_t>(size) > limit)
    return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  in.read(out.data(), size);
  // A short read fails, although out already has the full size by then: callers use out only on
  // true.
  return in.gcount() == size;
}

bool WriteWholeFile(const std::string &path, const char *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  out.write(data, static_cast<std::streamsize>(size));
  // Closing flushes the buffered bytes, so a full disk may show only here; fail() is asked
  // afterwards to catch it.
  out.close();
  return !out.fail();
}

int16_t OfficeToMetafile(const std::string &source, const std::string &extension, const std::string &target) {
  PrivateDir dir;
  std::string office;
  fs::path in;
  if (const int16_t code = stage(kOfficeProgram, source, dir, "drawing." + extension, office, in))
    return code;
  const fs::path outDir = fs::path(dir.path()) / "out";
  // A user profile inside the private folder keeps this run apart from an office instance the user
  // already has open, and it is deleted with the folder.
  const fs::path profile = fs::path(dir.path()) / "profile";
  std::error_code ec;
  fs::create_directory(outDir, ec);
  if (ec)
    return ZEV_FILTER_FAILED;
  const std::vector<std::string> argv = {
      office, "-env:UserInstallation=file://" + profile.string(), "--headless", "--invisible", "--norestore",
      "--nologo", "--nolockcheck", "--convert-to", "wmf", "--outdir", outDir.string(), in.string()};
  const RunResult r = RunConverter(argv, dir.path(), ConverterTimeLimit(120s));
  if (r != RunResult::Ok)
    return codeOf(r);
  // The office program names its output after the input's stem, so drawing.<extension> becomes
  // drawing.wmf; this name must follow the one given to stage.
  return copyOut(outDir / "drawing.wmf", target) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
}

int16_t PostScriptToMetafile(const std::string &source, const std::string &target, int dpi) {
  PrivateDir dir;
  std::string gs;
  fs::path in;
  if (const int16_t code = stage(kGhostscriptProgram, source, dir, "drawing.eps", gs, in))
    return code;
  const fs::path out = fs::path(dir.path()) / "drawing.png";
  const std::vector<std::string> argv = {gs,
                                         "-q",
                                         "-dSAFER",
                                         "-dBATCH",
                                         "-dNOPAUSE",
                                         "-dEPSCrop",
                                         "-dTextAlphaBits=4",
                                         "-dGraphicsAlphaBits=4",
                                         "-dLastPage=1",
                                         "-sDEVICE=png16m",
                                         "-r" + std::to_string(dpi),
                                         "-sOutputFile=" + out.string(),
                                         in.string()};
  const RunResult r = RunConverter(argv, dir.path(), ConverterTimeLimit(60s));
  if (r != RunResult::Ok)
    return codeOf(r);
  // The image is loaded into memory here and its file is not needed again.
  const QImage image(QString::fromStdString(out.string()));
  if (image.isNull())
    return ZEV_FILTER_FAILED;
  gdi::PlaceableBounds bounds;
  bounds.box = image.rect();
  // One metafile unit is one pixel, so the resolution keeps the printed size: 600 pixels rendered
  // at 300 dpi come out two inches wide.
  bounds.unitsPerInch = static_cast<uint16_t>(dpi);
  const QByteArray metafile = gdi::metafileFromImage(image.convertToFormat(QImage::Format_RGB32), bounds);
  if (metafile.isEmpty())
    return ZEV_FILTER_FAILED;
  return WriteWholeFile(target, metafile.constData(), size_t(metafile.size())) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
}

int16_t PdfToEps(const std::string &source, const std::string &target) {
  PrivateDir dir;
  std::string gs;
  fs::path in;
  if (const int16_t code = stage(kGhostscriptProgram, source, dir, "drawing.pdf", gs, in))
    return code;
  const fs::path out = fs::path(dir.path()) / "drawing.eps";
  const std::vector<std::string> argv = {gs,          "-q",          "-dSAFER",
                                         "-dBATCH",   "-dNOPAUSE",   "-sDEVICE=eps2write",
                                         "-sOutputFile=" + out.string(), in.string()};
  const RunResult r = RunConverter(argv, dir.path(), ConverterTimeLimit(60s));
  if (r != RunResult::Ok)
    return codeOf(r);
  return copyOut(out, target) ? ZEV_FILTER_OK : ZEV_FILTER_FAILED;
}

}  // namespace zev::filters
