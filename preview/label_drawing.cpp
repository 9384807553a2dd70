#include "preview/label_drawing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/code_page_437.h"

namespace preview {

namespace {

constexpr std::size_t kShapesPerFill = 1024;

/// Dots of one graphics line that touch, from the centre of the first to the centre of the
/// last, in both directions.
struct DotShape {
  double diameter;
  std::int64_t left;
  std::int64_t right;
  std::int64_t top;
  std::int64_t bottom;
};

void addDotShapes(const GraphicsLine& line, std::vector<DotShape>& shapes) {
  const double diameter = dotDiameterOf(line.columnPitch, line.rowPitch);
  auto centreX = [&](std::size_t c) {
    return line.left + static_cast<std::int64_t>(c) * line.columnPitch + line.columnPitch / 2;
  };
  auto centreY = [&](int r) { return line.top + r * line.rowPitch + line.rowPitch / 2; };
  std::size_t first = 0;
  while (first < line.columns.size()) {
    std::size_t last = first;
    while (last + 1 < line.columns.size() && line.columns[last + 1] == line.columns[first]) {
      ++last;
    }
    // Adjacent columns only touch where their dots do.
    const bool columnsTouch = static_cast<double>(line.columnPitch) < diameter;
    for (int row = 0; row < line.dotsPerColumn;) {
      if (!line.dotAt(first, row)) {
        ++row;
        continue;
      }
      int endRow = row;
      while (endRow + 1 < line.dotsPerColumn && line.dotAt(first, endRow + 1) &&
             static_cast<double>(line.rowPitch) < diameter) {
        ++endRow;
      }
      if (columnsTouch) {
        shapes.push_back({diameter, centreX(first), centreX(last), centreY(row), centreY(endRow)});
      } else {
        for (std::size_t c = first; c <= last; ++c) {
          shapes.push_back({diameter, centreX(c), centreX(c), centreY(row), centreY(endRow)});
        }
      }
      row = endRow + 1;
    }
    first = last + 1;
  }
}

/// Joins shapes of the same columns whose dots overlap from one line to the next, so that
/// stacked passes make one bar.
std::vector<DotShape> joinStackedShapes(std::vector<DotShape> shapes) {
  std::sort(shapes.begin(), shapes.end(), [](const DotShape& a, const DotShape& b) {
    return std::tie(a.diameter, a.left, a.right, a.top) <
           std::tie(b.diameter, b.left, b.right, b.top);
  });
  std::vector<DotShape> joined;
  for (const DotShape& shape : shapes) {
    if (!joined.empty()) {
      DotShape& last = joined.back();
      if (last.diameter == shape.diameter && last.left == shape.left && last.right == shape.right &&
          static_cast<double>(shape.top - last.bottom) < shape.diameter) {
        last.bottom = std::max(last.bottom, shape.bottom);
        continue;
      }
    }
    joined.push_back(shape);
  }
  return joined;
}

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

void drawText(cairo_t* context, const TextRun& run, const LabelFont& font) {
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
}

}  // namespace

void drawLabel(cairo_t* context, const Label& label, const LabelFont& font) {
  cairo_save(context);
  cairo_translate(context, static_cast<double>(kPageMargin), 0);
  cairo_set_source_rgb(context, 0, 0, 0);

  std::vector<DotShape> shapes;
  for (const GraphicsLine& line : label.graphics) {
    addDotShapes(line, shapes);
  }
  cairo_set_line_join(context, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
  // Filled a batch at a time: cairo's memory for a path grows with its shapes.
  const std::vector<DotShape> joined = joinStackedShapes(std::move(shapes));
  for (std::size_t first = 0; first < joined.size();) {
    std::size_t end = first + 1;
    while (end < joined.size() && end - first < kShapesPerFill &&
           joined[end].diameter == joined[first].diameter) {
      ++end;
    }
    fillShapes(context, std::span(joined).subspan(first, end - first));
    first = end;
  }

  cairo_set_font_face(context, font.face());
  cairo_set_font_size(context, font.size());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(context, options);
  cairo_font_options_destroy(options);
  for (const TextRun& run : label.text) {
    drawText(context, run, font);
  }
  cairo_restore(context);
}

}  // namespace preview
