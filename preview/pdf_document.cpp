#include "preview/pdf_document.h"

#include <cairo-pdf.h>

#include "preview/label_drawing.h"

namespace preview {

PdfDocument::PdfDocument(std::FILE* out, std::string name, const LabelFont& font)
    : out_(out), name_(std::move(name)), drawings_(font) {}

PdfDocument::~PdfDocument() {
  if (surface_ != nullptr) {
    cairo_surface_destroy(surface_);
  }
}

bool PdfDocument::add(const Label& label, std::string& error) {
  const double width = static_cast<double>(pageWidthOf(label)) * kPointsPerTick;
  const double height = static_cast<double>(label.height) * kPointsPerTick;
  if (surface_ == nullptr) {
    surface_ = createPdfSurface(out_, width, height);
  } else {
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

}  // namespace preview
