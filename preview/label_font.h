#pragma once

#include <cairo.h>

#include <string>

namespace preview {

/// DejaVu Sans Mono, found through fontconfig and drawn through cairo-ft, sized so that its
/// characters are 1/10 inch apart as the printer's pica characters are.
class LabelFont {
 public:
  LabelFont();
  ~LabelFont();
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  /// The family fontconfig gave; another than "DejaVu Sans Mono" when that is not installed.
  const std::string& family() const { return family_; }
  cairo_font_face_t* face() const { return face_; }
  /// The font's file, for a PDF to embed; empty when fontconfig found none.
  const std::string& file() const { return file_; }
  /// Font size in ticks that gives 10 characters per inch, and the height of a capital above
  /// the baseline at that size: capitals hang from the top pin row.
  double size() const { return size_; }
  double capHeight() const { return capHeight_; }

 private:
  cairo_font_face_t* face_ = nullptr;
  std::string family_;
  std::string file_;
  double size_ = 0;
  double capHeight_ = 0;
};

}  // namespace preview
