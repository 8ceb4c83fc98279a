// The match finder against a brute-force search: at every position the
// reported match is real (its bytes agree, its distance is within the
// dictionary) and no longer one exists among the strings of the dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "match_tree.h"

namespace {

class Bytes final : public lh5pack::InputStream {
public:
  explicit Bytes(const std::vector<uint8_t> &d) : d_(d) {}
  size_t read(uint8_t *dst, size_t n) override {
    // Short pieces, so that the window is filled over several reads.
    n = std::min({n, d_.size() - at_, size_t{3000}});
    std::memcpy(dst, d_.data() + at_, n);
    at_ += n;
    return n;
  }
  bool rewind() override {
    at_ = 0;
    return true;
  }

private:
  const std::vector<uint8_t> &d_;
  size_t at_ = 0;
};

// Longest common prefix of d[a..] and d[b..], at most `cap`.
unsigned common(const std::vector<uint8_t> &d, size_t a, size_t b, unsigned cap) {
  unsigned n = 0;
  while (n < cap && d[a + n] == d[b + n])
    ++n;
  return n;
}

// Walks the finder over `d` as the packer does and checks every position.
// Returns the number of positions where a match of 3 or more was found.
size_t checkFinder(const std::vector<uint8_t> &d) {
  constexpr unsigned kDic = lh5pack::MatchTree::kDicSize;
  lh5pack::MatchTree tree;
  EXPECT_TRUE(tree.allocate(nullptr));
  Bytes in(d);
  lh5pack::SourceReader src{in};
  tree.start(src);
  // Earlier positions with the same first two bytes, newest last.
  std::vector<std::vector<uint32_t>> seen(65536);
  size_t matches = 0, bad = 0;
  for (size_t k = 0; k < d.size(); ++k) {
    if (k > 0)
      tree.advance(src);
    const unsigned left = static_cast<unsigned>(d.size() - k);
    const unsigned cap = std::min(left, lh5pack::MatchTree::kMaxMatch);
    const unsigned len = std::min(tree.matchLen, left);
    // The best over the strings still in the tree (up to 8191 back), and
    // over the one that has just left it, which a node may still name.
    unsigned best = std::min(left, 1u), bestWithOldest = best;
    if (left >= 2) {
      const auto &list = seen[d[k] | (d[k + 1] << 8)];
      for (auto it = list.rbegin(); it != list.rend() && k - *it <= kDic; ++it) {
        // Only a candidate that agrees at the best length so far can beat it.
        const unsigned at = std::min(bestWithOldest, cap - 1);
        if (d[k + at] != d[*it + at])
          continue;
        unsigned l = std::max(2u, common(d, k, *it, cap));
        bestWithOldest = std::max(bestWithOldest, l);
        if (k - *it < kDic)
          best = std::max(best, l);
        if (best == cap)
          break;
      }
    }
    bool ok = best < 3 ? len < 3 : len >= best && len <= bestWithOldest;
    if (ok && len >= 3) {
      ++matches;
      const unsigned distance = tree.pos - tree.matchPos;
      ok = distance >= 1 && distance <= kDic && distance <= k &&
           common(d, k, k - distance, len) == len;
    }
    if (!ok && ++bad <= 5)
      ADD_FAILURE() << "position " << k << ": length " << len << " at distance "
                    << tree.pos - tree.matchPos << ", longest " << best;
    if (left >= 2)
      seen[d[k] | (d[k + 1] << 8)].push_back(static_cast<uint32_t>(k));
  }
  return matches;
}

std::vector<uint8_t> fromAlphabet(size_t n, unsigned symbols, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v)
    b = static_cast<uint8_t>('a' + rng() % symbols);
  return v;
}

TEST(MatchTree, FindsTheLongestMatchEverywhere) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  cases.push_back({"four letters", fromAlphabet(30000, 4, 1)});
  cases.push_back({"sixteen letters", fromAlphabet(40000, 16, 2)});
  {
    // Pieces repeated from 8190, 8191 and 8192 bytes back: the last just
    // out of the dictionary's reach.
    auto v = fromAlphabet(40000, 200, 3);
    for (size_t i = 8192; i < v.size(); ++i)
      if ((i / 700) % 4 != 3)
        v[i] = v[i - 8190 - (i / 700) % 4];
    cases.push_back({"far repeats", v});
  }
  {
    // Runs longer than the longest match, broken by single bytes.
    std::vector<uint8_t> v;
    std::mt19937 rng(4);
    while (v.size() < 30000) {
      v.insert(v.end(), 1 + rng() % 900, static_cast<uint8_t>(rng() % 3));
      v.push_back(static_cast<uint8_t>(rng()));
    }
    cases.push_back({"runs", v});
  }
  {
    // Rows of a picture: each row nearly repeats the one before.
    std::vector<uint8_t> v(48000);
    std::mt19937 rng(5);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = i < 600 || rng() % 10 == 0 ? static_cast<uint8_t>(rng() % 7) : v[i - 600];
    cases.push_back({"rows", v});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(checkFinder(c.data), c.data.size() / 20);
  }
}

}  // namespace
