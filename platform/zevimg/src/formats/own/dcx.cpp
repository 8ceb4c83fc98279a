// FAX .DCX files (format 11): a 32-bit magic number, up to 1023 32-bit page
// offsets ended by 0, then the pages as PCX pictures.
#include "dcx.h"

#include "own_common.h"
#include "pcx.h"

namespace zevimg::own {
namespace {

bool sniff(std::span<const uint8_t> b) { return b.size() >= 8 && zevimg::le32(b.data()) == kDcxMagic; }

// The byte range of every page. A page must start after the offset table
// and inside the file; a page ends where the next one starts, or at the end
// of the file. A table whose offsets go backwards or outside is damage.
int pageRanges(std::span<const uint8_t> b, std::vector<std::pair<size_t, size_t>> &ranges) {
  if (!sniff(b))
    return kBadFormat;
  std::vector<size_t> starts;
  size_t tableEnd = 4;
  for (size_t i = 0; i < kDcxMaxPages; ++i) {
    if (b.size() < 8 + 4 * i)
      return kBadData; // the table must be ended by 0 inside the file
    const uint32_t off = zevimg::le32(b.data() + 4 + 4 * i);
    tableEnd = 8 + 4 * i;
    if (off == 0)
      break;
    starts.push_back(off);
  }
  ranges.clear();
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t s = starts[i];
    const size_t e = i + 1 < starts.size() ? starts[i + 1] : b.size();
    if (s < tableEnd || s >= b.size() || e <= s || e > b.size())
      return kBadData;
    ranges.emplace_back(s, e);
  }
  return int(ranges.size());
}

int pages(std::span<const uint8_t> b) {
  std::vector<std::pair<size_t, size_t>> ranges;
  return pageRanges(b, ranges);
}

int read(std::span<const uint8_t> b, int page, Dib &out) {
  std::vector<std::pair<size_t, size_t>> ranges;
  const int n = pageRanges(b, ranges);
  if (n < 0)
    return n;
  if (page < 0 || page >= n)
    return kNoSuchPage;
  const auto [s, e] = ranges[size_t(page)];
  const int rc = readPcx(b.subspan(s, e - s), out);
  return rc == kBadFormat ? kBadData : rc;
}

// A DCX of one page: the picture being written.
int write(const RowSource &src, const WriteOptions &, std::vector<uint8_t> &out) {
  Dib d;
  if (int rc = collectRows(src, d); rc < 0)
    return rc;
  std::vector<std::vector<uint8_t>> one(1);
  if (int rc = writePcx(d, one[0]); rc < 0)
    return rc;
  const std::vector<uint8_t> file = buildDcx(one);
  out.insert(out.end(), file.begin(), file.end());
  return kOk;
}

const Codec kDcx{11, "FAX .DCX", sniff, pages, read, write};

} // namespace

std::vector<uint8_t> buildDcx(std::span<const std::vector<uint8_t>> pcxPages) {
  const size_t n = std::min(pcxPages.size(), kDcxMaxPages);
  std::vector<uint8_t> out;
  putLe32(out, kDcxMagic);
  const size_t tableEnd = 4 + 4 * (kDcxMaxPages + 1);
  out.resize(tableEnd, 0);
  for (size_t i = 0; i < n; ++i) {
    setLe32(out, 4 + 4 * i, uint32_t(out.size()));
    out.insert(out.end(), pcxPages[i].begin(), pcxPages[i].end());
  }
  return out;
}

} // namespace zevimg::own

ZEVIMG_REGISTER_CODEC(zevimg::own::kDcx);
