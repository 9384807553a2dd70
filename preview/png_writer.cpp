#include "preview/png_writer.h"

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "preview/label_drawing.h"

namespace preview {

namespace {

/// A PNG larger than this many pixels is refused rather than drawn in memory.
constexpr double kMaxPngPixels = 256.0 * 1024 * 1024;
/// The largest band of a PNG drawn at once, in bytes of 8-bit pixels.
constexpr int kBandBytes = 4 * 1024 * 1024;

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
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, columns);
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
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(columns));
  image_.clear();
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
  const auto pixelsPerMetre = static_cast<png_uint_32>(std::lround(dpi_ / 0.0254));
  png_set_pHYs(png, info, pixelsPerMetre, pixelsPerMetre, PNG_RESOLUTION_METER);
  // Rows of a label mostly repeat the row above: filtering against it alone compresses
  // about as well as trying every filter, in a fraction of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  const unsigned char* ink = cairo_image_surface_get_data(band.get());
  for (int top = 0; top < rows; top += bandRows) {
    cairo_t* context = cairo_create(band.get());
    cairo_set_operator(context, CAIRO_OPERATOR_CLEAR);
    cairo_paint(context);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    cairo_translate(context, 0, -top);
    cairo_scale(context, scale, scale);
    drawLabel(context, label, font_);
    cairo_destroy(context);
    cairo_surface_flush(band.get());
    for (int y = 0; y < bandRows && top + y < rows; ++y) {
      const unsigned char* source = ink + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < columns; ++x) {
        row[static_cast<std::size_t>(x)] = static_cast<png_byte>(255 - source[x]);
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace preview
