#pragma once

#include <cairo.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "preview/page_model.h"
#include "preview/sheet_layout.h"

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
  /// Font size in ticks that gives 10 characters per inch, and the height of a capital above
  /// the baseline at that size: capitals hang from the top pin row.
  double size() const { return size_; }
  double capHeight() const { return capHeight_; }

 private:
  cairo_font_face_t* face_ = nullptr;
  std::string family_;
  double size_ = 0;
  double capHeight_ = 0;
};

inline std::int64_t pageWidthOf(const Label& label) {
  return label.width + 2 * kPageMargin;
}

/// Draws the label in black on a context whose unit is one tick and whose origin is the top
/// left corner of the page (the margin included). Runs of dots that touch are drawn as one
/// rounded shape: the hull of their round dots.
void drawLabel(cairo_t* context, const Label& label, const LabelFont& font);

/// Writes labels as 8-bit grey PNGs at `dpi`, with the resolution in their pHYs chunk. A label
/// that looks like the one before it is written from the same encoded image.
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

/// The drawing of the last label drawn, as a recording in points at true size, so that the
/// labels of a job, which all look alike, are drawn once and the file holds that drawing once.
class LabelDrawings {
 public:
  explicit LabelDrawings(const LabelFont& font) : font_(font) {}
  ~LabelDrawings();
  LabelDrawings(const LabelDrawings&) = delete;
  LabelDrawings& operator=(const LabelDrawings&) = delete;

  /// The label's page (its width with the margins, its height), drawn; owned by this.
  cairo_surface_t* drawingOf(const Label& label);

 private:
  const LabelFont& font_;
  cairo_surface_t* drawing_ = nullptr;
  std::optional<Label> drawn_;
};

/// A PDF of one page per label, each as wide as the label's widest line plus the margins and
/// as high as its advance. Pages go to the file as they are added; a label that looks like the
/// one before it (the labels of one job all do) reuses its drawing, which the file then holds
/// once.
class PdfDocument {
 public:
  /// Writes to `out`; `name` is what messages call it.
  PdfDocument(std::FILE* out, std::string name, const LabelFont& font);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool add(const Label& label, std::string& error);
  /// Completes the file; false with `error` set if it could not be written.
  bool finish(std::string& error);

 private:
  std::FILE* out_;
  std::string name_;
  LabelDrawings drawings_;
  cairo_surface_t* surface_ = nullptr;
};

/// A PDF of sheets of labels: each label at true size in its cell, centred, and scaled down
/// only when it does not fit the cell.
class SheetDocument {
 public:
  SheetDocument(std::FILE* out, std::string name, const LabelFont& font, SheetLayout layout);
  ~SheetDocument();
  SheetDocument(const SheetDocument&) = delete;
  SheetDocument& operator=(const SheetDocument&) = delete;

  /// Places the next label; `scale` is set to what it was drawn at (1 at true size).
  bool add(const Label& label, double& scale, std::string& error);
  bool finish(std::string& error);

 private:
  bool checked(std::string& error) const;

  std::FILE* out_;
  std::string name_;
  LabelDrawings drawings_;
  SheetLayout layout_;
  cairo_surface_t* surface_ = nullptr;
  std::uint64_t placed_ = 0;
};

/// The scale at which a label's page fits a cell: 1 when it fits at true size.
double scaleToFit(const Label& label, double cellWidth, double cellHeight);

}  // namespace preview
