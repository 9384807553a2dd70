/*
 * Keeps one cairo recording of the last label drawn and hands it out again while the next label
 * has the same marks, and opens PDF surfaces whose bytes go straight to a C file.
 */
#include "preview/pdf_pages.h"

#include <cairo-pdf.h>

#include "preview/label_drawing.h"

namespace preview {

namespace {

cairo_status_t writeToFile(void* file, const unsigned char* data, unsigned int length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length
             ? CAIRO_STATUS_SUCCESS
             : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

LabelDrawings::~LabelDrawings() {
  if (drawing_ != nullptr) {
    cairo_surface_destroy(drawing_);
  }
}

cairo_surface_t* LabelDrawings::drawingOf(const Label& label) {
  if (drawn_ && sameMarks(*drawn_, label)) {
    return drawing_;
  }
  // Drops only the reference held here: a cairo surface that still paints from the old recording
  // keeps its own.
  if (drawing_ != nullptr) {
    cairo_surface_destroy(drawing_);
  }
  const cairo_rectangle_t page{0, 0, static_cast<double>(pageWidthOf(label)) * kPointsPerTick,
                               static_cast<double>(label.height) * kPointsPerTick};
  drawing_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
  cairo_t* recorder = cairo_create(drawing_);
  // From here on the recorder takes ticks, while the recording's extents stay in points.
  cairo_scale(recorder, kPointsPerTick, kPointsPerTick);
  drawLabel(recorder, label, font_);
  cairo_destroy(recorder);
  drawn_ = label;
  return drawing_;
}

cairo_surface_t* createPdfSurface(std::FILE* out, double width, double height) {
  return cairo_pdf_surface_create_for_stream(writeToFile, out, width, height);
}

}  // namespace preview
