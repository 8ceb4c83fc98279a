// Benchmark corpora, made on the spot: English-like text, a photo-like
// 24-bit BMP, a scanned-page-like 1-bit BMP, and incompressible bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lh5bench {

std::vector<uint8_t> englishText(size_t bytes);
std::vector<uint8_t> photoBmp(int width, int height);
std::vector<uint8_t> scannedPageBmp(int width, int height);
std::vector<uint8_t> randomBytes(size_t bytes);

}  // namespace lh5bench
