// Writes the seed corpora of the LH5 fuzz targets: packed files made by the
// packer (for the expander) and flag-plus-source inputs (for the round trip).
// Usage: make_lh5_seeds <seeds-dir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "lh5pack/pack.h"
#include "stream_builder.h"

namespace fs = std::filesystem;

static void save(const fs::path &p, const std::vector<uint8_t> &bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seeds-dir>\n", argv[0]);
    return 2;
  }
  fs::path dir(argv[1]);
  fs::create_directories(dir / "decode");
  fs::create_directories(dir / "roundtrip");
  std::mt19937 rng(20261220);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> sources;
  sources.push_back({"empty", {}});
  sources.push_back({"byte", {'A'}});
  {
    std::string text;
    const char *words[] = {"picture ", "catalog ", "the ", "of ", "database ", "with ",
                           "compression ", "and ", "a ", "metafile ", "bitmap.\n"};
    while (text.size() < 3000)
      text += words[rng() % 11];
    sources.push_back({"text", {text.begin(), text.end()}});
  }
  sources.push_back({"run", std::vector<uint8_t>(1500, 0xFF)});
  {
    std::vector<uint8_t> random(600);
    for (auto &b : random)
      b = static_cast<uint8_t>(rng());
    sources.push_back({"random", random});
  }
  {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x)
        rows.push_back(static_cast<uint8_t>((x * 3 + y) & 0xF0));
    sources.push_back({"rows", rows});
  }
  {
    // Long distances: a block repeated after more than 8192 bytes.
    std::vector<uint8_t> far(100);
    for (auto &b : far)
      b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> v = far;
    v.resize(8300, 0x20);
    v.insert(v.end(), far.begin(), far.end());
    sources.push_back({"far", v});
  }
  {
    // Longer than the first window fill, so that the window slides with
    // more input to read, and with repeats reaching across the slide.
    std::mt19937 own(8448);
    std::vector<uint8_t> v;
    while (v.size() < 20000) {
      if (v.size() > 300 && own() % 3 == 0) {
        const size_t back = 1 + own() % std::min<size_t>(v.size() - 1, 8191);
        const size_t len = 3 + own() % 200;
        for (size_t i = 0; i < len; ++i)
          v.push_back(v[v.size() - back]);
      } else {
        for (int i = 0; i < 20; ++i)
          v.push_back(static_cast<uint8_t>('a' + own() % 12));
      }
    }
    sources.push_back({"slide", v});
  }
  // Hand-made members in shapes the packer never writes: one-symbol codes,
  // 16-bit codes, extension headers, the -lh4- method id.
  {
    using namespace lh5test;
    std::vector<uint8_t> len(510, 0);
    for (int i = 0; i < 16; ++i)
      len['a' + i] = static_cast<uint8_t>(i + 1);
    len['a' + 16] = 16;
    std::vector<Item> items;
    for (int i = 0; i < 60; ++i)
      items.push_back(Item::lit('a' + (i * 5) % 17));
    std::vector<Block> blocks = {
        Block{Code::lengths(len), Code::one(0), items},
        Block{Code::one(256 + 7), Code::one(1), {Item::match(10, 2)}},
        Block{Code::one('z'), Code::one(0), std::vector<Item>(40, Item::lit('z'))},
    };
    BitWriter w;
    std::vector<uint8_t> expect;
    for (auto &b : blocks) {
      b.write(w);
      applyItems(expect, b.items);
    }
    auto bits = w.finish();
    auto size = static_cast<uint32_t>(expect.size());
    save(dir / "decode" / "handmade.lzh", member("-lh5-", bits, size, crc16(expect), "h"));
    save(dir / "decode" / "handmade-ext.lzh",
         member("-lh5-", bits, size, crc16(expect), "x", {{1, 2, 3}, {}}));
    save(dir / "decode" / "handmade-lh4.lzh", member("-lh4-", bits, size, crc16(expect), "4"));
  }
  for (auto &[name, data] : sources) {
    save(dir / "decode" / (name + ".lzh"), lh5pack::packMemory(data, name + ".bin"));
    std::vector<uint8_t> input{static_cast<uint8_t>(rng() & 0x83)};
    input.insert(input.end(), data.begin(), data.end());
    save(dir / "roundtrip" / name, input);
  }
  return 0;
}
