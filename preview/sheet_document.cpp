/*
 * Lays labels out on PDF sheets, shrinking those too large for their cell. add asks cellOf for the
 * position of label number placed_, starts a new page when the sheet changes, and paints the
 * recording from LabelDrawings centred in the cell. finish emits the sheet still open and
 * completes the file, so it must come after the last add.
 */
#include "preview/sheet_document.h"

#include <algorithm>

#include "preview/label_drawing.h"

namespace preview {

double scaleToFit(const Label& label, double cellWidth, double cellHeight) {
  const double width = static_cast<double>(pageWidthOf(label)) * kPointsPerTick;
  const double height = static_cast<double>(label.height) * kPointsPerTick;
  return std::min({1.0, cellWidth / width, cellHeight / height});
}

SheetDocument::SheetDocument(std::FILE* out, std::string name, const LabelFont& font,
                             SheetLayout layout)
    : out_(out), name_(std::move(name)), drawings_(font), layout_(layout) {}

// An unfinished surface is finished by cairo here and may still write, so out_ has to be open
// until then.
SheetDocument::~SheetDocument() {
  if (surface_ != nullptr) {
    cairo_surface_destroy(surface_);
  }
}

bool SheetDocument::checked(std::string& error) const {
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = "cannot write " + name_ + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

bool SheetDocument::add(const Label& label, double& scale, std::string& error) {
  const SheetCell cell = cellOf(layout_, placed_);
  if (surface_ == nullptr) {
    surface_ = createPdfSurface(out_, layout_.paperWidth, layout_.paperHeight);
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
  cairo_translate(context, cell.left + (layout_.cellWidth - width) / 2,
                  cell.top + (layout_.cellHeight - height) / 2);
  cairo_scale(context, scale, scale);
  cairo_set_source_surface(context, drawings_.drawingOf(label), 0, 0);
  cairo_paint(context);
  cairo_destroy(context);
  return checked(error);
}

bool SheetDocument::finish(std::string& error) {
  // No label was added, so there is no sheet to emit and the stream stays untouched.
  if (surface_ == nullptr) {
    return true;
  }
  cairo_surface_show_page(surface_);
  cairo_surface_finish(surface_);
  return checked(error);
}

}  // namespace preview
