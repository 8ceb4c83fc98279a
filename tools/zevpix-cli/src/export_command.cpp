// export: an entry's picture written to a file, expanded and saved in the
// format the file's extension names, or, for a JPEG entry exported to a
// JPEG name, its stored JPEG bytes as they are. The target appears only
// when complete.
#include "cli_common.h"
#include "display_text.h"
#include "payload_check.h"
#include "runners.h"

#include <zev/host.h>
#include <zev/objects/accucomp.h>
#include <zev/objects/bitmap_obj.h>
#include <zev/support/text_routines.h>
#include <zevimg/zevimg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zevcli {

namespace {

bool IsJpegName(const std::string &path) {
  const std::string ext = zev::UpperCase(zev::Extension(path));
  return ext == "JPG" || ext == "JPEG" || ext == "JPE";
}

// The permissions a new file gets: everything the umask allows, as for the
// files the image library writes.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes `size` bytes to `path` through a temporary beside it, made durable
// and renamed over the target; nothing is left behind on failure.
bool WriteWhole(const std::string &path, const uint8_t *bytes, size_t size, std::string &error) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      done += static_cast<size_t>(n);
  }
  ok = ok && ::fchmod(fd, NewFileMode()) == 0 && ::fsync(fd) == 0;
  if (!ok)
    error = std::strerror(errno);
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (!ok)
    ::unlink(temp.c_str());
  return ok;
}

std::string SaveProblem(int result) {
  switch (result) {
  case ZEVIMG_E_DISKFULL: return "no space left on the device";
  case ZEVIMG_E_OPEN: return "the file cannot be created";
  case ZEVIMG_E_DEPTH: return "that format cannot hold this picture's colours";
  default: return "the extension names no picture format that can be written (try .bmp, .tif, .png, .jpg or .gif)";
  }
}

}  // namespace

int RunExport(std::span<const std::string> args, Io &io) {
  const Parsed p = Parse(args);
  if (!Expect(*FindCommand("export"), p, {}, io, 3, 3))
    return kUsage;
  const std::string &db = p.operands[0], &target = p.operands[2];
  auto file = OpenForReading(db, io);
  if (!file)
    return kFailed;
  const auto key = ResolveKey(*file, p.operands[1], io);
  if (!key)
    return kFailed;
  std::unique_ptr<zev::TBitmapObj> entry(dynamic_cast<zev::TBitmapObj *>(file->Get(*key).release()));
  if (!entry) {
    Error(io, "the entry \"" + DisplayText(*key) + "\" cannot be read; see zevpix-cli check " + db);
    return kFailed;
  }
  file.reset();
  if (entry->Kind != zev::TBitmapRecord::kBitmap) {
    const char *what = entry->Kind == zev::TBitmapRecord::kVideo ? "a video clip"
                       : entry->Kind == zev::TBitmapRecord::kOle ? "an OLE object"
                                                                 : "a metafile";
    Error(io, "the entry \"" + DisplayText(*key) + "\" is " + what + "; only pictures are exported");
    return kFailed;
  }

  // A JPEG entry to a JPEG name: the stored file itself, without recoding.
  if (IsJpegName(target) &&
      zev::StoreFormatFor(entry->Method, entry->BitsPerPixel(), entry->Kind) == zev::kStoreJpeg &&
      entry->DataHandle != 0 && entry->DataSize > 2) {
    const auto *bytes = static_cast<const uint8_t *>(zev_mem_lock(entry->DataHandle));
    if (bytes && bytes[0] == 0xFF && bytes[1] == 0xD8) {
      if (!DecodesAsPicture(bytes, static_cast<size_t>(entry->DataSize))) {
        zev_mem_unlock(entry->DataHandle);
        Error(io, "the stored JPEG of \"" + DisplayText(*key) + "\" cannot be decoded; nothing was written; see zevpix-cli check " + db);
        return kFailed;
      }
      std::string error;
      const bool ok = WriteWhole(target, bytes, static_cast<size_t>(entry->DataSize), error);
      zev_mem_unlock(entry->DataHandle);
      if (!ok) {
        Error(io, "cannot write " + target + ": " + error);
        return kFailed;
      }
      std::fprintf(io.out, "exported %s to %s (stored JPEG, %d bytes)\n", DisplayText(*key).c_str(), target.c_str(),
                   static_cast<int>(entry->DataSize));
      return zevcli::kOk;
    }
    if (bytes)
      zev_mem_unlock(entry->DataHandle);
  }

  std::string problem;
  if (!ExpandEntry(*entry, problem, false)) {
    Error(io, "the picture of \"" + DisplayText(*key) + "\" cannot be exported: " + problem +
                  "; nothing was written; see zevpix-cli check " + db);
    return kFailed;
  }
  if (IsJpegName(target))
    zevimg_set_jpeg_factor(entry->JpegFactor);
  const int result = zevimg_save(entry->AccuHandle, target.c_str(), ZEVIMG_BY_EXTENSION);
  if (result < 0) {
    Error(io, "cannot write " + target + ": " + SaveProblem(result));
    return kFailed;
  }
  int32_t width = 0, height = 0, bits = 0;
  zev_mem_free(zevimg_info(entry->AccuHandle, &width, &height, &bits));
  std::fprintf(io.out, "exported %s to %s (%dx%d)\n", DisplayText(*key).c_str(), target.c_str(),
               static_cast<int>(width), static_cast<int>(height));
  return kOk;
}

}  // namespace zevcli
