#include "preview/png_writer.h"

#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "preview/dot_shapes.h"
#include "preview/label_drawing.h"

namespace preview {

namespace {

/// A PNG larger than this many pixels is refused rather than drawn in memory.
constexpr double kMaxPngPixels = 256.0 * 1024 * 1024;
/// The largest band of a PNG drawn at once, in bytes of 1-bit rows.
constexpr std::size_t kBandBytes = 1024 * 1024;

/// A band of 1-bit rows, as the PNG holds them: the first pixel in the high bit, 1 for paper
/// and 0 for ink. Pixels are inked where their centre lies in the ink, which at the printer's
/// resolution is where a grey pixel would be more black than white.
class Band {
 public:
  Band(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        rowBytes_((static_cast<std::size_t>(columns) + 7) / 8),
        bits_(rowBytes_ * static_cast<std::size_t>(rows)) {}

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  unsigned char* row(int y) { return bits_.data() + rowBytes_ * static_cast<std::size_t>(y); }
  void clear() { std::fill(bits_.begin(), bits_.end(), 0xFF); }
  void copyRowAbove(int y) { std::copy_n(row(y - 1), rowBytes_, row(y)); }
  /// Inks the one pixel `x` of row `y`, which lies in the row.
  void inkPixel(int y, int x) { row(y)[x / 8] &= static_cast<unsigned char>(~(0x80u >> (x % 8))); }

  /// Inks pixels `first` to `last` of row `y`, both included, as far as they lie in the row.
  void ink(int y, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, columns_ - 1);
    if (first > last) {
      return;
    }
    unsigned char* bytes = row(y);
    const int firstByte = first / 8;
    const int lastByte = last / 8;
    const auto from = static_cast<unsigned char>(0xFF >> (first % 8));
    const auto to = static_cast<unsigned char>(0xFF << (7 - last % 8));
    if (firstByte == lastByte) {
      bytes[firstByte] &= static_cast<unsigned char>(~(from & to));
      return;
    }
    bytes[firstByte] &= static_cast<unsigned char>(~from);
    std::fill(bytes + firstByte + 1, bytes + lastByte, 0);
    bytes[lastByte] &= static_cast<unsigned char>(~to);
  }

 private:
  int columns_;
  int rows_;
  std::size_t rowBytes_;
  std::vector<unsigned char> bits_;
};

/// The rows of a shape at `scale`: those whose pixel centres its ink reaches, and of them the
/// flat ones, between its round ends, where the shape is as wide as its rectangle.
struct ShapeRows {
  int first;
  int last;
  int flatFirst;
  int flatLast;
};

ShapeRows rowsOf(const DotShape& shape, double scale) {
  const double radius = shape.diameter / 2;
  const double upper = static_cast<double>(shape.top);
  const double lower = static_cast<double>(shape.bottom);
  return {static_cast<int>(std::ceil((upper - radius) * scale - 0.5)),
          static_cast<int>(std::floor((lower + radius) * scale - 0.5)),
          static_cast<int>(std::ceil(upper * scale - 0.5)),
          static_cast<int>(std::floor(lower * scale - 0.5))};
}

/// Inks row `y` of the page, row `y - top` of the band, where a shape's ink holds the pixel
/// centres: within half the diameter of its rectangle of dot centres.
void inkShapeRow(Band& band, int top, int y, const DotShape& shape, double scale) {
  const double radius = shape.diameter / 2;
  const double centre = (y + 0.5) / scale;
  const double beyond = std::max(
      {static_cast<double>(shape.top) - centre, 0.0, centre - static_cast<double>(shape.bottom)});
  if (beyond > radius) {
    return;
  }
  const double half = std::sqrt(radius * radius - beyond * beyond);
  band.ink(y - top,
           static_cast<int>(
               std::ceil((static_cast<double>(shape.left + kPageMargin) - half) * scale - 0.5)),
           static_cast<int>(
               std::floor((static_cast<double>(shape.right + kPageMargin) + half) * scale - 0.5)));
}

/// Inks the shapes into the band of rows `top` to `top + count`. A row where no shape begins,
/// ends or rounds off is the row above it again, and is copied rather than drawn: in a bar
/// code, nearly all of them.
void inkShapes(Band& band, int top, int count, std::span<const DotShape> shapes, double scale) {
  std::vector<ShapeRows> rows;
  std::vector<bool> changes(static_cast<std::size_t>(count), false);
  changes[0] = true;
  auto mark = [&](int from, int to) {
    for (int y = std::max(from, top); y <= std::min(to, top + count - 1); ++y) {
      changes[static_cast<std::size_t>(y - top)] = true;
    }
  };
  for (const DotShape& shape : shapes) {
    const ShapeRows each = rowsOf(shape, scale);
    rows.push_back(each);
    mark(each.first, each.flatFirst);
    mark(each.flatLast, each.last + 1);
  }
  for (int y = top; y < top + count; ++y) {
    if (!changes[static_cast<std::size_t>(y - top)]) {
      band.copyRowAbove(y - top);
      continue;
    }
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      if (rows[i].first <= y && y <= rows[i].last) {
        inkShapeRow(band, top, y, shapes[i], scale);
      }
    }
  }
}

/// Inks the rows `top` to `top + rows` of a run of text, drawn by cairo as the PDF draws it,
/// where its grey is more black than white.
void inkText(Band& band, int top, int rows, const TextRun& run, const LabelFont& font,
             double scale) {
  // Room for the tallest glyph above the capitals and the deepest below the line.
  const double above = static_cast<double>(run.top) + font.capHeight() - 1.1 * font.size();
  const double below = static_cast<double>(run.top) + font.capHeight() + 0.4 * font.size();
  const int patchTop = std::max(top, static_cast<int>(std::floor(above * scale)));
  const int patchBottom = std::min(top + rows, static_cast<int>(std::ceil(below * scale)));
  const int patchLeft = static_cast<int>(
      std::floor(static_cast<double>(run.left + kPageMargin - kCharacterPitch) * scale));
  const int patchRight = static_cast<int>(
      std::ceil(static_cast<double>(run.right() + kPageMargin + kCharacterPitch) * scale));
  if (patchTop >= patchBottom || patchLeft >= patchRight) {
    return;
  }
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> patch(
      cairo_image_surface_create(CAIRO_FORMAT_A8, patchRight - patchLeft, patchBottom - patchTop),
      cairo_surface_destroy);
  cairo_t* context = cairo_create(patch.get());
  cairo_translate(context, -patchLeft, -patchTop);
  cairo_scale(context, scale, scale);
  drawTextRun(context, run, font);
  cairo_destroy(context);
  cairo_surface_flush(patch.get());
  const unsigned char* alpha = cairo_image_surface_get_data(patch.get());
  const int stride = cairo_image_surface_get_stride(patch.get());
  if (alpha == nullptr) {
    return;
  }
  for (int y = 0; y < patchBottom - patchTop; ++y) {
    const unsigned char* line = alpha + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < patchRight - patchLeft; ++x) {
      if (line[x] >= 128 && patchLeft + x >= 0 && patchLeft + x < band.columns()) {
        band.inkPixel(patchTop + y - top, patchLeft + x);
      }
    }
  }
}

void writeBands(png_structp png, int rows, Band& band,
                const std::function<void(int top, int count)>& draw) {
  for (int top = 0; top < rows; top += band.rows()) {
    const int count = std::min(band.rows(), rows - top);
    draw(top, count);
    for (int y = 0; y < count; ++y) {
      png_write_row(png, band.row(y));
    }
  }
}

/// Encodes a 1-bit PNG of `rows` rows into `image`, each band of them drawn into `band` by
/// `draw(top, count)` first; false if libpng fails. Apart from the encoding, so that nothing of
/// the drawing lives where libpng may jump back to.
bool writePng(std::vector<unsigned char>& image, int columns, int rows, int dpi, Band& band,
              const std::function<void(int top, int count)>& draw) {
  // cairo writes no resolution into its PNGs, so libpng writes this one.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  image.clear();
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &image,
      [](png_structp writer, png_bytep data, png_size_t size) {
        auto* image = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(writer));
        image->insert(image->end(), data, data + size);
      },
      nullptr);
  // Black and white in one bit a pixel: an eighth of the bytes of grey, of which the edges
  // were all that was not pure black or white.
  png_set_IHDR(png, info, static_cast<png_uint_32>(columns), static_cast<png_uint_32>(rows), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const auto pixelsPerMetre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
  // Rows of a label mostly repeat the row above: filtering against it alone compresses
  // about as well as trying every filter, in a fraction of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  // Filtered so, a label is runs of zeros between the edges of its bars: run-length matching
  // finds nearly all that full matching does, in a fraction of the time.
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  writeBands(png, rows, band, draw);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool PngWriter::write(const Label& label, std::FILE* out, std::string& error) {
  if (!encoded_ || !sameMarks(*encoded_, label)) {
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
  const std::size_t rowBytes = (static_cast<std::size_t>(columns) + 7) / 8;
  const int bandRows = static_cast<int>(
      std::clamp<std::size_t>(kBandBytes / rowBytes, 1, static_cast<std::size_t>(rows)));
  Band band(columns, bandRows);
  const std::vector<DotShape> shapes = dotShapesOf(label);

  auto draw = [&](int top, int count) {
    band.clear();
    inkShapes(band, top, count, shapes, scale);
    for (const TextRun& run : label.text) {
      inkText(band, top, count, run, font_, scale);
    }
  };
  if (!writePng(image_, columns, rows, dpi_, band, draw)) {
    error = "cannot encode PNG of label " + std::to_string(label.number);
    return false;
  }
  return true;
}

}  // namespace preview
