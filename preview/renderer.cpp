/*
 * Turns labels measured in ticks into cairo drawings and writes them as PNGs, as PDFs of one page
 * per label, or as PDFs of label sheets. All three outputs go through drawLabel, which merges
 * touching dots into rounded bars, fills them, and then sets the text with a LabelFont. PngWriter
 * keeps the last encoded image and LabelDrawings the last recording, and sameMarks decides whether
 * either can be reused. The two PDF classes create their surface on the first add, report cairo's
 * status as an error text, and need finish to complete the file.
 */
#include "preview/renderer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/code_page_437.h"

namespace preview {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans Mono";
/// A PNG larger than this many pixels is refused rather than drawn in memory.
constexpr double kMaxPngPixels = 256.0 * 1024 * 1024;
constexpr std::size_t kShapesPerFill = 1024;
/// The largest band of a PNG drawn at once, in bytes of 8-bit pixels.
constexpr int kBandBytes = 4 * 1024 * 1024;

/// Dots of one graphics line that touch, from the centre of the first to the centre of the
/// last, in both directions.
struct DotShape {
  double diameter;
  std::int64_t left;
  std::int64_t right;
  std::int64_t top;
  std::int64_t bottom;
};

// Appends the shapes of one graphics line. Equal neighbouring columns are grouped first, so
// columns A A B give the groups 0-1 and 2-2, and the dots of a group are read from its first
// column alone.
void addDotShapes(const GraphicsLine& line, std::vector<DotShape>& shapes) {
  const double diameter = dotDiameterOf(line.columnPitch, line.rowPitch);
  // Centres are whole ticks: the integer division drops half a tick when a pitch is odd. With left
  // 0 and a pitch of 5, column 2 is centred at 10 + 2 = 12.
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
      // A run grows downwards only while the dots overlap, so a row pitch equal to the diameter
      // leaves separate dots. With overlapping rows, dots in rows 0, 1, 2 and 5 give one shape for
      // rows 0-2 and another for row 5.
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
  // Sorting puts shapes with the same diameter and columns next to each other, ordered from the
  // top down. The loop below relies on this, since it compares a shape with the last joined one
  // and no other.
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
        // The maximum matters when a shape lies inside the bar already built. With diameter 10, a
        // bar from 0 to 40 and a shape from 48 to 90 are 8 apart and become 0 to 90, while a shape
        // from 5 to 20 leaves the bottom at 40.
        last.bottom = std::max(last.bottom, shape.bottom);
        continue;
      }
    }
    joined.push_back(shape);
  }
  return joined;
}

// Adds the outline to the current path without filling it, so the caller can batch shapes. Cairo
// links the four quarter arcs with straight lines; for a single dot the corners coincide and the
// outline is a circle. Every outline turns the same way, so overlapping shapes stay filled under
// cairo's default winding rule.
void addRoundedShape(cairo_t* context, const DotShape& shape) {
  const double radius = shape.diameter / 2;
  const double left = static_cast<double>(shape.left);
  const double right = static_cast<double>(shape.right);
  const double top = static_cast<double>(shape.top);
  const double bottom = static_cast<double>(shape.bottom);
  // Without a new sub-path, cairo would draw a line from the current point to the start of the
  // first arc.
  cairo_new_sub_path(context);
  cairo_arc(context, right, top, radius, -M_PI / 2, 0);
  cairo_arc(context, right, bottom, radius, 0, M_PI / 2);
  cairo_arc(context, left, bottom, radius, M_PI / 2, M_PI);
  cairo_arc(context, left, top, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(context);
}

// Expects the font face, size and options to be set on the context already, because the scaled
// font is taken from there. The baseline lies one capital height below the run's top, so capitals
// start exactly at run.top.
void drawText(cairo_t* context, const TextRun& run, const LabelFont& font) {
  const double baseline = static_cast<double>(run.top) + font.capHeight();
  cairo_scaled_font_t* scaled = cairo_get_scaled_font(context);
  std::vector<cairo_glyph_t> glyphs;
  for (std::size_t i = 0; i < run.codePage437.size(); ++i) {
    std::string character;
    // The cast to an unsigned byte keeps codes above 127 from becoming negative where char is
    // signed.
    platform::appendUtf8(character,
                         platform::glyphOf(static_cast<std::uint8_t>(run.codePage437[i])));
    cairo_glyph_t* found = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, character.data(),
                                         static_cast<int>(character.size()), &found, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      // A character that cannot be converted leaves a blank: positions come from the index i, so
      // the ones after it do not shift.
      continue;
    }
    for (int g = 0; g < count; ++g) {
      // The x position is computed from the fixed character pitch and not from the font's own
      // advance, which keeps the columns aligned even if a glyph has another width.
      glyphs.push_back(
          {found[g].index,
           static_cast<double>(run.left + static_cast<std::int64_t>(i) * kCharacterPitch),
           baseline});
    }
    // Cairo allocated this array because found was null on entry, so it has to be released for
    // each converted character.
    cairo_glyph_free(found);
  }
  cairo_show_glyphs(context, glyphs.data(), static_cast<int>(glyphs.size()));
}

// Compares what affects the picture and leaves out the label's number, so that labels differing in
// nothing else share one image or recording. A new field that changes the drawing must be added
// here, or a stale picture would be reused.
bool sameMarks(const Label& a, const Label& b) {
  auto sameLine = [](const GraphicsLine& x, const GraphicsLine& y) {
    return x.left == y.left && x.top == y.top && x.columnPitch == y.columnPitch &&
           x.rowPitch == y.rowPitch && x.dotsPerColumn == y.dotsPerColumn && x.columns == y.columns;
  };
  auto sameRun = [](const TextRun& x, const TextRun& y) {
    return x.left == y.left && x.top == y.top && x.codePage437 == y.codePage437;
  };
  return a.width == b.width && a.height == b.height &&
         std::equal(a.graphics.begin(), a.graphics.end(), b.graphics.begin(), b.graphics.end(),
                    sameLine) &&
         std::equal(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(), sameRun);
}

// Cairo's stream callback for the PDF surfaces; file is the FILE pointer given when the surface
// was created. A short write becomes an error status on the surface, where add and finish find it.
cairo_status_t writeToFile(void* file, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

LabelFont::LabelFont() {
  // A configuration of our own rather than fontconfig's global one, so that all of it is
  // given back when the font is.
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (match != nullptr) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
      // The string belongs to the match pattern, so it is copied before that pattern is destroyed
      // below.
      family_ = reinterpret_cast<const char*>(family);
    }
    face_ = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  } else {
    face_ =
        cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    family_ = "monospace";
  }
  // Measure at a known size, then scale so that one character advances 1/10 inch.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* context = cairo_create(scratch);
  cairo_set_font_face(context, face_);
  constexpr double kProbeSize = 1000;
  cairo_set_font_size(context, kProbeSize);
  // Hinting would round advances to whole pixels, and the measurement could then not be scaled
  // linearly. drawLabel sets the same options, so text is drawn with the proportions measured
  // here.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(context, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t zero;
  cairo_text_extents(context, "0", &zero);
  // Advance grows in proportion to size. If "0" advances 600 at the probe size of 1000, a pitch of
  // 60 would need size 1000 * 60 / 600 = 100.
  size_ = kProbeSize * static_cast<double>(kCharacterPitch) / zero.x_advance;
  cairo_text_extents_t capital;
  cairo_text_extents(context, "H", &capital);
  // Cairo's y axis points down, so the bearing of a capital is negative and the sign is turned to
  // get a height.
  capHeight_ = -capital.y_bearing * size_ / kProbeSize;
  cairo_destroy(context);
  cairo_surface_destroy(scratch);
}

LabelFont::~LabelFont() {
  cairo_font_face_destroy(face_);
}

// Leaves the caller's transform, colour and font as they were through the save and restore pair.
// The margin shifts the drawing sideways only, in line with pageWidthOf, which widens the page but
// not its height.
void drawLabel(cairo_t* context, const Label& label, const LabelFont& font) {
  cairo_save(context);
  cairo_translate(context, static_cast<double>(kPageMargin), 0);
  cairo_set_source_rgb(context, 0, 0, 0);

  std::vector<DotShape> shapes;
  for (const GraphicsLine& line : label.graphics) {
    addDotShapes(line, shapes);
  }
  // Filled a batch at a time: cairo's memory for a path grows with its shapes.
  std::size_t inPath = 0;
  // Shapes are joined across the graphics lines of the whole label, which is why they are
  // collected first and not drawn line by line.
  for (const DotShape& shape : joinStackedShapes(std::move(shapes))) {
    addRoundedShape(context, shape);
    if (++inPath == kShapesPerFill) {
      // Filling also clears the path, so the next batch starts empty.
      cairo_fill(context);
      inPath = 0;
    }
  }
  // Fills the remainder of the last batch; with an empty path this paints nothing.
  cairo_fill(context);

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

// Encodes when the marks differ from the last success, then copies the bytes in image_ to out.
// Flushing here makes a failure of buffered output show up as this label's error.
bool PngWriter::write(const Label& label, std::FILE* out, std::string& error) {
  if (!encoded_ || !sameMarks(*encoded_, label)) {
    // encode overwrites image_, so the remembered label is dropped first. Otherwise a failed
    // encode would leave it paired with incomplete bytes, and the next equal label would be
    // written from them.
    encoded_.reset();
    if (!encode(label, error)) {
      return false;
    }
    encoded_ = label;
  }
  if (std::fwrite(image_.data(), 1, image_.size(), out) != image_.size() || std::fflush(out) != 0) {
    error = "cannot write PNG of label " + std::to_string(label.number);
    return false;
  }
  return true;
}

// Fills image_ with a complete PNG, or returns false with error set. Sizes round up so that a
// partly covered last pixel is kept, and the limits are tested as doubles, before the conversion
// to int could overflow.
bool PngWriter::encode(const Label& label, std::string& error) {
  const double scale = static_cast<double>(dpi_) / static_cast<double>(kTicksPerInch);
  const double width = std::ceil(static_cast<double>(pageWidthOf(label)) * scale);
  const double height = std::ceil(static_cast<double>(label.height) * scale);
  if (width < 1 || height < 1 || width > 32767 || height > 32767 ||
      width * height > kMaxPngPixels) {
    error = "label " + std::to_string(label.number) + " is too large for a PNG at " +
            std::to_string(dpi_) + " dpi";
    return false;
  }
  // The image is drawn a band of rows at a time, so that a label of 22 by 22 inches takes
  // the memory of a band, not of the whole picture.
  const int columns = static_cast<int>(width);
  const int rows = static_cast<int>(height);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, columns);
  // At least one row is drawn even if a stride exceeds the band size, and never more than the
  // image has. A 6600 by 6600 image with a stride of 6600 gets 4194304 / 6600 = 635 rows per band,
  // hence 11 bands.
  const int bandRows = std::clamp(kBandBytes / stride, 1, rows);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> band(
      cairo_image_surface_create(CAIRO_FORMAT_A8, columns, bandRows), cairo_surface_destroy);
  if (cairo_surface_status(band.get()) != CAIRO_STATUS_SUCCESS) {
    error = "cannot draw label " + std::to_string(label.number) + ": " +
            cairo_status_to_string(cairo_surface_status(band.get()));
    return false;
  }

  // cairo writes no resolution into its PNGs, so libpng writes this one.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  // Covers both failures, since info stays null when png is null; the destroy call accepts a null
  // png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(columns));
  image_.clear();
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. The
  // loop below destroys its cairo context before writing rows, so a jump from there does not leak
  // it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "cannot encode PNG of label " + std::to_string(label.number);
    return false;
  }
  png_set_write_fn(
      png, &image_,
      [](png_structp writer, png_bytep data, png_size_t size) {
        auto* image = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(writer));
        image->insert(image->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(columns), static_cast<png_uint_32>(rows), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The PNG chunk counts pixels per metre, and an inch is 0.0254 m: 300 dpi gives 11811.02, stored
  // as 11811.
  const auto pixelsPerMetre = static_cast<png_uint_32>(std::lround(dpi_ / 0.0254));
  png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
  // Rows of a label mostly repeat the row above: filtering against it alone compresses
  // about as well as trying every filter, in a fraction of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  const unsigned char* ink = cairo_image_surface_get_data(band.get());
  for (int top = 0; top < rows; top += bandRows) {
    cairo_t* context = cairo_create(band.get());
    // The surface is reused, so the previous band must be erased. CLEAR makes it transparent, and
    // OVER is restored before drawing.
    cairo_set_operator(context, CAIRO_OPERATOR_CLEAR);
    cairo_paint(context);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    // The shift comes before the scale and so counts in pixels: with 635 rows per band, the second
    // band moves the page up by 635 and pixel row 635 lands on band row 0.
    cairo_translate(context, 0, -top);
    cairo_scale(context, scale, scale);
    drawLabel(context, label, font_);
    cairo_destroy(context);
    // Pending drawing must reach the pixel memory before it is read directly through ink.
    cairo_surface_flush(band.get());
    // The last band may reach past the image, so rows beyond it are not written.
    for (int y = 0; y < bandRows && top + y < rows; ++y) {
      const unsigned char* source = ink + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < columns; ++x) {
        // The surface stores ink coverage while grey PNG stores brightness: full ink 255 becomes
        // black 0, and bare paper 0 becomes white 255. Copying by columns also leaves out the
        // stride's padding.
        row[static_cast<std::size_t>(x)] = static_cast<png_byte>(255 - source[x]);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

constexpr double kPointsPerTick = 72.0 / static_cast<double>(kTicksPerInch);

LabelDrawings::~LabelDrawings() {
  if (drawing_ != nullptr) {
    cairo_surface_destroy(drawing_);
  }
}

// The result is borrowed: a later call with a different label releases it, so a caller that needs
// it longer must hold a cairo reference. For equal marks the very same surface is returned, which
// lets cairo recognise it as a repeated source.
cairo_surface_t* LabelDrawings::drawingOf(const Label& label) {
  if (drawn_ && sameMarks(*drawn_, label)) {
    return drawing_;
  }
  if (drawing_ != nullptr) {
    cairo_surface_destroy(drawing_);
  }
  const cairo_rectangle_t page{0, 0, static_cast<double>(pageWidthOf(label)) * kPointsPerTick,
                               static_cast<double>(label.height) * kPointsPerTick};
  drawing_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
  cairo_t* recorder = cairo_create(drawing_);
  // Drawing is done in ticks, while the recording and its bounds are in points.
  cairo_scale(recorder, kPointsPerTick, kPointsPerTick);
  drawLabel(recorder, label, font_);
  cairo_destroy(recorder);
  drawn_ = label;
  return drawing_;
}

// Writes nothing yet, because creating the surface takes the size of the first page. The font is
// held by reference through drawings_ and must outlive this object.
PdfDocument::PdfDocument(std::FILE* out, std::string name, const LabelFont& font)
    : out_(out), name_(std::move(name)), drawings_(font) {}

// Destroying a surface that was not finished makes cairo finish it, which can still write to out_.
// The stream must therefore stay open until finish has run or this object is gone.
PdfDocument::~PdfDocument() {
  if (surface_ != nullptr) {
    cairo_surface_destroy(surface_);
  }
}

bool PdfDocument::add(const Label& label, std::string& error) {
  const double width = static_cast<double>(pageWidthOf(label)) * kPointsPerTick;
  const double height = static_cast<double>(label.height) * kPointsPerTick;
  if (surface_ == nullptr) {
    surface_ = cairo_pdf_surface_create_for_stream(writeToFile, out_, width, height);
  } else {
    // A new size applies to the current page and has to be set before anything is drawn on it. The
    // previous add ended its page, so this one is still blank.
    cairo_pdf_surface_set_size(surface_, width, height);
  }
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + name_ + ": " + cairo_status_to_string(cairo_surface_status(surface_));
    return false;
  }
  cairo_t* context = cairo_create(surface_);
  cairo_set_source_surface(context, drawings_.drawingOf(label), 0, 0);
  cairo_paint(context);
  cairo_show_page(context);
  const cairo_status_t status = cairo_status(context);
  cairo_destroy(context);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + name_ + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// With no labels added there is no surface, and the call succeeds with nothing written. Otherwise
// finishing writes the end of the PDF, so the status is read afterwards to catch those writes too.
bool PdfDocument::finish(std::string& error) {
  if (surface_ == nullptr) {
    return true;
  }
  cairo_surface_finish(surface_);
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + name_ + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// The tighter direction decides, and the 1.0 prevents enlargement. A page of 100 by 50 points in a
// cell of 80 by 50 gives min(1, 0.8, 1) = 0.8.
double scaleToFit(const Label& label, double cellWidth, double cellHeight) {
  const double width = static_cast<double>(pageWidthOf(label)) * kPointsPerTick;
  const double height = static_cast<double>(label.height) * kPointsPerTick;
  return std::min({1.0, cellWidth / width, cellHeight / height});
}

SheetDocument::SheetDocument(std::FILE* out, std::string name, const LabelFont& font,
                             SheetLayout layout)
    : out_(out), name_(std::move(name)), drawings_(font), layout_(layout) {}

SheetDocument::~SheetDocument() {
  if (surface_ != nullptr) {
    cairo_surface_destroy(surface_);
  }
}

// Needs surface_ to exist. Cairo keeps a surface's first error, so after one failure later calls
// report it as well.
bool SheetDocument::checked(std::string& error) const {
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + name_ + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// Places the label in the cell numbered by placed_, which advances even if the surface turns out
// to have failed. In that case scale is left untouched.
bool SheetDocument::add(const Label& label, double& scale, std::string& error) {
  const SheetCell cell = cellOf(layout_, placed_);
  if (surface_ == nullptr) {
    surface_ = cairo_pdf_surface_create_for_stream(writeToFile, out_, layout_.paperWidth,
                                                   layout_.paperHeight);
  } else if (cell.sheet != cellOf(layout_, placed_ - 1).sheet) {
    cairo_surface_show_page(surface_);
  }
  ++placed_;
  if (!checked(error)) {
    return false;
  }
  scale = scaleToFit(label, layout_.cellWidth, layout_.cellHeight);
  const double width = static_cast<double>(pageWidthOf(label)) * kPointsPerTick * scale;
  const double height = static_cast<double>(label.height) * kPointsPerTick * scale;
  cairo_t* context = cairo_create(surface_);
  // The offset is applied before scaling and is in paper points: a drawing 150 wide in a cell of
  // 200 starts 25 from the cell's left edge.
  cairo_translate(context, cell.left + (layout_.cellWidth - width) / 2,
                  cell.top + (layout_.cellHeight - height) / 2);
  cairo_scale(context, scale, scale);
  cairo_set_source_surface(context, drawings_.drawingOf(label), 0, 0);
  cairo_paint(context);
  cairo_destroy(context);
  return checked(error);
}

bool SheetDocument::finish(std::string& error) {
  if (surface_ == nullptr) {
    return true;
  }
  // add leaves the current sheet open, so the last one is emitted here before the file is closed.
  cairo_surface_show_page(surface_);
  cairo_surface_finish(surface_);
  return checked(error);
}

}  // namespace preview
