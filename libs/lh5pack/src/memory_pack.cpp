// Packing bytes held in memory into a packed file held in memory.
#include <algorithm>
#include <cstring>

#include "lh5pack/pack.h"

namespace lh5pack {
namespace {

// Does not copy the bytes, so they must outlive it. A read at the end returns 0, which
// SourceReader::read takes as the end of the input.
class SpanInput final : public InputStream {
public:
  explicit SpanInput(std::span<const uint8_t> data) : data_(data) {}
  size_t read(uint8_t *dst, size_t n) override {
    size_t step = std::min(n, data_.size() - pos_);
    // An empty span may have a null data pointer, which memcpy must not be given even for 0 bytes.
    if (step)
      std::memcpy(dst, data_.data() + pos_, step);
    pos_ += step;
    return step;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Writes overwrite from pos_ and grow the vector only past its end, so packMember can seek back
// and replace the header in place without losing the data behind it.
class VectorOutput final : public OutputStream {
public:
  explicit VectorOutput(std::vector<uint8_t> &v) : v_(v) {}
  bool write(const uint8_t *src, size_t n) override {
    if (pos_ + n > v_.size())
      v_.resize(pos_ + n);
    if (n)
      std::memcpy(v_.data() + pos_, src, n);
    pos_ += n;
    return true;
  }
  bool seek(uint64_t offset) override {
    if (offset > v_.size())
      return false;
    pos_ = static_cast<size_t>(offset);
    return true;
  }
  uint64_t end() const override { return v_.size(); }
  bool truncate(uint64_t offset) override {
    if (offset > v_.size())
      return false;
    v_.resize(static_cast<size_t>(offset));
    pos_ = std::min<size_t>(pos_, v_.size());
    return true;
  }

private:
  std::vector<uint8_t> &v_;
  size_t pos_ = 0;
};

class ListReporter final : public Reporter {
public:
  explicit ListReporter(std::vector<std::string> *list) : list_(list) {}
  void message(std::string_view text) override {
    if (list_)
      list_->emplace_back(text);
  }

private:
  std::vector<std::string> *list_;
};

}  // namespace

// Any status but Done gives an empty vector, even if part of the member was already written. On
// success packMember leaves the position at the end, so the closing zero byte lands behind the
// data.
std::vector<uint8_t> packMemory(std::span<const uint8_t> data, std::string_view name,
                                const Options &options, MemberInfo *info,
                                std::vector<std::string> *messages) {
  std::vector<uint8_t> packed;
  SpanInput in(data);
  VectorOutput out(packed);
  ListReporter report(messages);
  if (packMember(name, in, out, options, report, info) != PackStatus::Done)
    return {};
  const uint8_t endMarker = 0;
  out.write(&endMarker, 1);
  return packed;
}

}  // namespace lh5pack
