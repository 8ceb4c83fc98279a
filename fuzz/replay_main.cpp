// Replays fuzz inputs through LLVMFuzzerTestOneInput without libFuzzer.
// Arguments are files or directories (read recursively); with none, only the
// empty input is run. Used by CTest so that every build exercises the targets.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static void runFile(const std::filesystem::path &path, int &count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ++count;
}

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  int count = 0;
  LLVMFuzzerTestOneInput(nullptr, 0);
  ++count;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto &entry : std::filesystem::recursive_directory_iterator(arg, ec))
        if (entry.is_regular_file())
          runFile(entry.path(), count);
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      runFile(arg, count);
    }
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
