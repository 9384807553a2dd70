#pragma once

#include <cairo.h>

#include <cstdint>

#include "preview/label_font.h"
#include "preview/page_model.h"

namespace preview {

inline std::int64_t pageWidthOf(const Label& label) {
  return label.width + 2 * kPageMargin;
}

/// Draws the label in black on a context whose unit is one tick and whose origin is the top
/// left corner of the page (the margin included). Runs of dots that touch are drawn as one
/// rounded shape: the hull of their round dots.
void drawLabel(cairo_t* context, const Label& label, const LabelFont& font);

/// Draws one run of the label's text, as `drawLabel` does.
void drawTextRun(cairo_t* context, const TextRun& run, const LabelFont& font);

}  // namespace preview
