#pragma once

#include <cairo.h>

#include <cstdio>
#include <optional>

#include "preview/label_font.h"
#include "preview/page_model.h"

namespace preview {

/// The drawing of the last label drawn, as a cairo recording in points at true size, for the
/// sheets: the labels of a job, which all look alike, are drawn once and the file holds that
/// drawing once.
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

/// A PDF surface that writes its pages to `out` as they are shown.
cairo_surface_t* createPdfSurface(std::FILE* out, double width, double height);

}  // namespace preview
