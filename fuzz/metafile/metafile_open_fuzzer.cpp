// Opens arbitrary bytes as a metafile file through TMetaObj and, when they
// open, renders the thumbnail, draws them fitted into boxes of several sizes,
// writes them back and reopens what was written, and round-trips the
// metafile record. What was written must open again with the same sizes and
// the same metafile proper; the record must read back as stored.
#include <zev/metafile/display_dpi.h>
#include <zev/metafile/meta_obj.h>

#include <zev/store/stream.h>

#include "../gui_app.h"
#include <QImage>
#include <QPainter>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string scratchDir;
int inputFd = -1;
std::string inputPath;

void check(bool condition) {
  if (!condition)
    std::abort();
}

// The input is handed to OpenMeta as a file: an anonymous memory file named
// through /proc, rewritten for every input.
bool putInput(const uint8_t *data, size_t size) {
  if (::ftruncate(inputFd, 0) != 0 || ::lseek(inputFd, 0, SEEK_SET) != 0)
    return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(inputFd, data + done, size - done);
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

gdi::PlayLimits smallLimits() {
  gdi::PlayLimits limits;
  limits.maxWork = 2'000'000;
  limits.maxBitmapPixels = int64_t(1) << 18;
  return limits;
}

void drawInto(const zev::TMetaObj &object) {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  for (const QRect &box : {QRect(0, 0, 64, 64), QRect(5, 3, 40, 20), QRect(1, 1, 12, 12), QRect(0, 0, 2, 0)})
    (void)object.DrawFitted(painter, box);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  zevfuzz::StartGuiApplication();
  zev::SetDisplayResolution(QSize(96, 96));
  inputFd = ::memfd_create("metafile-input", MFD_CLOEXEC);
  if (inputFd < 0)
    std::abort();
  inputPath = "/proc/self/fd/" + std::to_string(inputFd);
  char dir[] = "/tmp/metafile-fuzz-XXXXXX";
  if (::mkdtemp(dir) == nullptr)
    std::abort();
  scratchDir = dir;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratchDir, ec);
  });
  // Diagnostics of refused inputs stay out of the user's trail.
  if (qEnvironmentVariableIsEmpty("ZEVPIX_STATE_DIR"))
    qputenv("ZEVPIX_STATE_DIR", QByteArray::fromStdString(scratchDir + "/state"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (size_t(1) << 20) || !putInput(data, size))
    return 0;
  zev::TMetaObj object;
  object.SetPlayLimits(smallLimits());
  if (!object.OpenMeta(inputPath)) {
    check(!object.HasMetafile());
    return 0;
  }
  check(object.HasMetafile());
  check(object.DataSize() == int32_t(size));
  if (!object.IsPlaceable())
    check(object.Width() == 256 && object.Height() == 256);

  const QImage thumb = object.RenderThumbnail();
  check(thumb.size() == QSize(64, 48));
  drawInto(object);

  // Written back, the file opens again with the same sizes and metafile.
  const std::string out = scratchDir + "/out.wmf";
  check(object.SaveAs(out));
  {
    zev::TMetaObj again;
    again.SetPlayLimits(smallLimits());
    check(again.OpenMeta(out));
    check(again.IsPlaceable() == object.IsPlaceable());
    check(again.Width() == object.Width() && again.Height() == object.Height());
    check(again.Metafile()->body() == object.Metafile()->body());
    check(again.MetaHeader().size == object.MetaHeader().size);
  }

  // A changed extent is written with a matching checksum.
  object.SetExtent(QSize(int(data[size - 1]) * 3, int(data[size / 2]) + 1));
  check(object.SaveAs(out));
  {
    zev::TMetaObj again;
    check(again.OpenMeta(out));
    if (object.IsPlaceable()) {
      check(again.APMHeader().right == object.APMHeader().right);
      check(again.APMHeader().bottom == object.APMHeader().bottom);
      check(again.Metafile()->checksumValid());
    }
  }
  (void)object.ScaleForDevice(QSize(300, 600), QSize(2400, 3300));

  zev::TMemStream stream;
  object.Store(stream);
  check(stream.Bytes().size() == size_t(zev::TMetaObj::kRecordSize));
  zev::TMemStream in(stream.Bytes());
  const auto back = zev::TMetaObj::Read(in);
  check(back && back->DataSize() == object.DataSize() && back->Width() == object.Width() &&
        back->Height() == object.Height() && back->FirstStoredSize() == object.FirstStoredSize());
  return 0;
}
