// The generated tree of the directory-walk benchmarks: 50,000 files in 500
// folders (two levels: 20 folders of 25), with pictures, other files,
// four-letter extensions and empty pictures mixed; a tenth of that size in
// smoke runs. Made once per program, removed by RemoveTree().
#ifndef ZEV_BENCH_SUPPORT_WALK_TREE_H
#define ZEV_BENCH_SUPPORT_WALK_TREE_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace walkbench {

namespace fs = std::filesystem;

inline bool Smoke() {
  const char *s = std::getenv("ZEV_BENCH_SMOKE");
  return s && *s && *s != '0';
}

inline constexpr const char *kPattern = "*.BMP;*.DIB;*.JPG;*.TIF;*.GIF;*.PNG;*.WEBP";

struct Tree {
  fs::path root;
  int folders = 0;
  int files = 0;
  int pictures = 0;  // what the walk should list
};

inline const Tree &MadeTree() {
  static const Tree tree = [] {
    Tree t;
    std::string tmpl = (fs::temp_directory_path() / "zevwalkbench.XXXXXX").string();
    t.root = ::mkdtemp(tmpl.data());
    const int top = Smoke() ? 2 : 20, sub = Smoke() ? 3 : 25, perFolder = Smoke() ? 10 : 100;
    for (int a = 0; a < top; ++a) {
      for (int b = 0; b < sub; ++b) {
        const fs::path dir = t.root / ("roll" + std::to_string(a)) / ("day" + std::to_string(b));
        fs::create_directories(dir);
        ++t.folders;
        for (int i = 0; i < perFolder; ++i) {
          static const char *kNames[] = {".jpg", ".JPG", ".tif", ".txt", ".jpeg", ".xmp", ".png", ".bmp", ".jpg", ".gif"};
          const char *ext = kNames[i % 10];
          const bool empty = i % 17 == 0;
          std::ofstream(dir / ("IMG_" + std::to_string(i) + ext)) << (empty ? "" : "x");
          ++t.files;
          const std::string e = ext;
          if (!empty && e != ".txt" && e != ".jpeg" && e != ".xmp")
            ++t.pictures;
        }
      }
    }
    return t;
  }();
  return tree;
}

inline void RemoveTree() {
  std::error_code ec;
  fs::remove_all(MadeTree().root, ec);
}

}  // namespace walkbench

#endif  // ZEV_BENCH_SUPPORT_WALK_TREE_H
