#include <gtest/gtest.h>

#include <random>

#include "lh5pack/pack.h"
#include "lh5unpack/extract.h"

TEST(Lh5Pack, RoundTripSmoke) {
  std::mt19937 rng(1);
  for (size_t size : {0u, 1u, 3u, 100u, 10000u, 300000u}) {
    std::vector<uint8_t> data(size);
    for (auto &b : data) b = "abcab"[rng() % 5];
    auto packed = lh5pack::packMemory(data, "x");
    auto r = lh5unpack::expandMemory(packed);
    EXPECT_EQ(r.result, 1) << size;
    EXPECT_EQ(r.data, data) << size;
    printf("%zu -> %zu\n", size, packed.size());
  }
}
