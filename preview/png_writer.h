#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "preview/label_font.h"
#include "preview/page_model.h"

namespace preview {

/// Writes labels as black-and-white PNGs of one bit a pixel at `dpi`, with the resolution in their
/// pHYs chunk. A label that looks like the one before it is written from the same encoded image.
class PngWriter {
 public:
  PngWriter(const LabelFont& font, int dpi) : font_(font), dpi_(dpi) {}

  /// Returns false with `error` set if the image would be too large or cannot be written.
  bool write(const Label& label, std::FILE* out, std::string& error);

 private:
  bool encode(const Label& label, std::string& error);

  const LabelFont& font_;
  int dpi_;
  std::optional<Label> encoded_;
  std::vector<unsigned char> image_;
};

}  // namespace preview
