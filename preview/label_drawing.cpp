#include "preview/label_drawing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "platform/code_page_437.h"
#include "preview/dot_shapes.h"

namespace preview {

namespace {

constexpr std::size_t kShapesPerFill = 1024;

/// Fills shapes of one diameter: each is its rectangle of dot centres, filled and stroked with
/// the dot's diameter, round at the corners, which is the hull of its round dots. A PDF holds it
/// as one rectangle (four numbers) where four arcs took some thirty.
void fillShapes(cairo_t* context, std::span<const DotShape> shapes) {
  cairo_set_line_width(context, shapes.front().diameter);
  for (const DotShape& shape : shapes) {
    cairo_rectangle(context, static_cast<double>(shape.left), static_cast<double>(shape.top),
                    static_cast<double>(shape.right - shape.left),
                    static_cast<double>(shape.bottom - shape.top));
  }
  cairo_fill_preserve(context);
  cairo_stroke(context);
}

}  // namespace

void drawLabel(cairo_t* context, const Label& label, const LabelFont& font) {
  cairo_save(context);
  cairo_translate(context, static_cast<double>(kPageMargin), 0);
  cairo_set_source_rgb(context, 0, 0, 0);
  cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
  // Filled a batch at a time: cairo's memory for a path grows with its shapes.
  const std::vector<DotShape> shapes = dotShapesOf(label);
  for (std::size_t first = 0; first < shapes.size();) {
    std::size_t end = first + 1;
    while (end < shapes.size() && end - first < kShapesPerFill &&
           shapes[end].diameter == shapes[first].diameter) {
      ++end;
    }
    fillShapes(context, std::span(shapes).subspan(first, end - first));
    first = end;
  }
  cairo_restore(context);
  for (const TextRun& run : label.text) {
    drawTextRun(context, run, font);
  }
}

void drawTextRun(cairo_t* context, const TextRun& run, const LabelFont& font) {
  cairo_save(context);
  cairo_translate(context, static_cast<double>(kPageMargin), 0);
  cairo_set_source_rgb(context, 0, 0, 0);
  cairo_set_font_face(context, font.face());
  cairo_set_font_size(context, font.size());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(context, options);
  cairo_font_options_destroy(options);
  const double baseline = static_cast<double>(run.top) + font.capHeight();
  cairo_scaled_font_t* scaled = cairo_get_scaled_font(context);
  std::vector<cairo_glyph_t> glyphs;
  for (std::size_t i = 0; i < run.codePage437.size(); ++i) {
    std::string character;
    platform::appendUtf8(character,
                         platform::glyphOf(static_cast<std::uint8_t>(run.codePage437[i])));
    cairo_glyph_t* found = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, character.data(),
                                         static_cast<int>(character.size()), &found, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      continue;
    }
    for (int g = 0; g < count; ++g) {
      glyphs.push_back(
          {found[g].index,
           static_cast<double>(run.left + static_cast<std::int64_t>(i) * kCharacterPitch),
           baseline});
    }
    cairo_glyph_free(found);
  }
  cairo_show_glyphs(context, glyphs.data(), static_cast<int>(glyphs.size()));
  cairo_restore(context);
}

}  // namespace preview
