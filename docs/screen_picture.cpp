/*
 * Turns a text screen held in memory into a PNG picture, cell by cell, with cairo. The whole image
 * is first painted in the border colour, then each cell gets its background and its glyph, and the
 * cursor goes on last. The preview's font is stretched to the cell size before anything is
 * written, and the glyph baseline is taken from the stretched font.
 */
#include "docs/screen_picture.h"

#include <cairo.h>

#include <array>
#include <memory>

#include "platform/code_page_437.h"
#include "preview/label_font.h"

namespace docs {

namespace {

// Sizes are in pixels. A screen of 80 by 25 cells would give a picture of 2 * 20 + 80 * 10 = 840
// by 2 * 20 + 25 * 20 = 540.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kBorder = 20;

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
  double red, green, blue;
};

// The 16 colours of the CGA text palette.
constexpr std::array<Rgb, 16> kPalette = {{
    {0.00, 0.00, 0.00},
    {0.00, 0.00, 0.67},
    {0.00, 0.67, 0.00},
    {0.00, 0.67, 0.67},
    {0.67, 0.00, 0.00},
    {0.67, 0.00, 0.67},
    {0.67, 0.33, 0.00},
    {0.67, 0.67, 0.67},
    {0.33, 0.33, 0.33},
    {0.33, 0.33, 1.00},
    {0.33, 1.00, 0.33},
    {0.33, 1.00, 1.00},
    {1.00, 0.33, 0.33},
    {1.00, 0.33, 1.00},
    {1.00, 1.00, 0.33},
    {1.00, 1.00, 1.00},
}};

// The mask keeps the index inside the 16 entries, whatever number comes in.
void setColour(cairo_t* cr, int colour) {
  const Rgb& rgb = kPalette[colour & 15];
  cairo_set_source_rgb(cr, rgb.red, rgb.green, rgb.blue);
}

// Scales the preview's monospaced font so that one glyph fills one cell exactly, so that
// box-drawing characters join up as they do on the PC.
void fitFontToCell(cairo_t* cr, const preview::LabelFont& font) {
  cairo_set_font_face(cr, font.face());
  // Measured large, so that metrics rounded to whole pixels stay exact enough.
  constexpr double kMeasuringSize = 100.0;
  cairo_set_font_size(cr, kMeasuringSize);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  cairo_text_extents_t letter;
  cairo_text_extents(cr, "M", &letter);
  cairo_matrix_t matrix;
  // Width and height are scaled separately. If M advances 60 units at size 100, the horizontal
  // scale is 10 * 100 / 60 = 16.7, at which it advances 10 pixels. One letter is enough because
  // the font is monospaced.
  cairo_matrix_init_scale(&matrix, kCellWidth * kMeasuringSize / letter.x_advance,
                          kCellHeight * kMeasuringSize / (extents.ascent + extents.descent));
  cairo_set_font_matrix(cr, &matrix);
}

}  // namespace

bool writeScreenPicture(const platform::TextScreen& screen, const std::string& path) {
  const int width = 2 * kBorder + platform::kScreenColumns * kCellWidth;
  const int height = 2 * kBorder + platform::kScreenRows * kCellHeight;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                             cairo_destroy);
  cairo_t* cr = context.get();
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Hinting would round outlines and metrics to whole pixels and spoil the exact fit, so it is
  // switched off before the font is measured.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);

  setColour(cr, screen.border());
  cairo_paint(cr);
  const preview::LabelFont labelFont;
  fitFontToCell(cr, labelFont);
  cairo_font_extents_t font;
  // Measured again because the new font matrix has changed the ascent.
  cairo_font_extents(cr, &font);

  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const platform::Cell& cell = screen.cell(row, column);
      const double x = kBorder + (column - 1) * kCellWidth;
      const double y = kBorder + (row - 1) * kCellHeight;
      // Bits 4 to 6 hold the background and the low four bits the foreground: 0x5F gives
      // background 5 and foreground 15. Bit 7 is left out of the colour.
      setColour(cr, (cell.attribute >> 4) & 7);
      cairo_rectangle(cr, x, y, kCellWidth, kCellHeight);
      cairo_fill(cr);
      char32_t glyph = platform::glyphOf(cell.character);
      if (glyph == U' ' || glyph == U'\u00A0')
        continue;
      std::string utf8;
      platform::appendUtf8(utf8, glyph);
      setColour(cr, cell.attribute & 15);
      // Cairo places text by its baseline, which lies one ascent below the top of the cell.
      cairo_move_to(cr, x, y + font.ascent);
      cairo_show_text(cr, utf8.c_str());
    }
  }

  const platform::Cursor& cursor = screen.cursor();
  if (cursor.visible) {
    const platform::Cell& under = screen.cell(cursor.row, cursor.column);
    setColour(cr, under.attribute & 15);
    // The cursor's scan lines are those of an 8-line cell (14 on monochrome displays).
    const double lines = cursor.stopLine > 7 ? 14.0 : 8.0;
    const double top = cursor.startLine / lines * kCellHeight;
    const double bottom = (cursor.stopLine + 1) / lines * kCellHeight;
    cairo_rectangle(cr, kBorder + (cursor.column - 1) * kCellWidth,
                    kBorder + (cursor.row - 1) * kCellHeight + top, kCellWidth, bottom - top);
    cairo_fill(cr);
  }
  cairo_surface_flush(surface.get());
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace docs
