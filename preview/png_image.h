#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "preview/page_model.h"

namespace preview::testing {

/// A grey PNG read back with libpng, as tests look at it.
struct GreyImage {
  int width = 0;
  int height = 0;
  /// From the pHYs chunk; 0 if the file has none.
  std::uint32_t pixelsPerMetre = 0;
  std::vector<std::uint8_t> pixels;

  bool isInk(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)] < 128;
  }
};

/// Reads a PNG file; an empty image if it cannot.
GreyImage readPng(const std::string& path);

/// Draws the label through `PngWriter` into a scratch file and reads it back.
GreyImage renderLabel(const Label& label, int dpi);

/// Every byte of a file as a string; empty when it cannot be read.
std::string fileText(const std::string& path);

/// A scratch folder of the test's own, removed when the test ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

}  // namespace preview::testing
