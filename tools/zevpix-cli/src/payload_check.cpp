/*
 * Expands stored payloads while a recording UI stands in for the installed one, so that messages
 * end up in a reason string. ExpandEntry runs the entry's own expansion, takes down what was
 * shown, and can then compare the picture's size with the stored header. DecodesAsPicture merely
 * tries to load the bytes and drops the result.
 */
#include "payload_check.h"

#include <zev/support/ui_seam.h>
#include <zevimg/zevimg.h>

#include <vector>

namespace zevcli {

namespace {

// Records what is shown while it is installed and puts the previous seam
// back afterwards.
class QuietUi {
public:
  // The seam is global, so these objects must end in reverse order of creation. The recorder is
  // built before it is installed and still exists when the destructor puts the previous seam back.
  QuietUi() : previous_(zev::Ui()) { zev::InstallUi(&recorder_); }
  ~QuietUi() { zev::InstallUi(&previous_); }
  QuietUi(const QuietUi &) = delete;
  QuietUi &operator=(const QuietUi &) = delete;

  // What was shown, as one line: CRC failures named plainly, other boxes
  // by caption and text, pages by their first line.
  std::string Shown() const {
    std::vector<std::string> parts;
    for (const auto &box : recorder_.Boxes()) {
      if (box.caption == "CRC error:")
        parts.push_back("the packed payload fails its CRC check");
      else
        parts.push_back(box.caption + " " + box.text);
    }
    for (const auto &page : recorder_.Pages())
      for (const auto &line : page.lines)
        if (!line.empty()) {
          parts.push_back(line);
          break;
        }
    std::string out;
    for (const auto &p : parts)
      out += (out.empty() ? "" : "; ") + p;
    return out;
  }
private:
  zev::UiSeam &previous_;
  zev::ScriptedUi recorder_;
};

}  // namespace

bool ExpandEntry(zev::TBitmapObj &entry, std::string &problem, bool matchHeader) {
  if (!entry.HasVideo && entry.DataHandle == 0) {
    problem = "the entry holds no stored payload";
    return false;
  }
  bool expanded = false;
  bool crcFailed = false;
  std::string shown;
  {
    // The recording covers only this block; its text is copied out before the recorder goes away.
    QuietUi quiet;
    expanded = entry.AccuComp(false);
    crcFailed = entry.PayloadDamaged;
    shown = quiet.Shown();
  }
  if (!expanded || crcFailed) {
    problem = !expanded ? "the payload cannot be expanded" : "the payload is damaged";
    if (!shown.empty())
      problem += " (" + shown + ")";
    return false;
  }
  // Other kinds, and entries with video, pass once they have expanded; only a plain picture has a
  // size to compare.
  if (entry.Kind == zev::TBitmapRecord::kBitmap && !entry.HasVideo) {
    if (entry.AccuHandle < 0) {
      problem = "the payload holds no picture";
      return false;
    }
    if (!matchHeader)
      return true;
    int32_t width = 0, height = 0, bits = 0;
    zev_mem_free(zevimg_info(entry.AccuHandle, &width, &height, &bits));
    const int32_t storedWidth = entry.HeaderField(4, 4), storedHeight = entry.HeaderField(8, 4);
    // A stored height may be negative: -480 matches a picture 480 high. Widening to 64 bits keeps
    // the negation of the smallest 32-bit value from overflowing.
    if (int64_t{storedWidth} != width || (int64_t{storedHeight} != height && -int64_t{storedHeight} != height)) {
      problem = "the stored picture header gives " + std::to_string(storedWidth) + "x" + std::to_string(storedHeight) +
                ", but the picture is " + std::to_string(width) + "x" + std::to_string(height);
      return false;
    }
  }
  return true;
}

bool DecodesAsPicture(const uint8_t *bytes, size_t size) {
  QuietUi quiet;
  const int16_t handle = zevimg_load_memory(bytes, size);
  if (handle < 0)
    return false;
  // The handle is released at once, since only the success of the load matters.
  zevimg_delete(handle);
  return true;
}

}  // namespace zevcli
