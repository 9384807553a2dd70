#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "preview/pdf_pages.h"
#include "preview/sheet_layout.h"

namespace preview {

/// A PDF of sheets of labels: each label at true size in its cell, centred, and scaled down
/// only when it does not fit the cell.
class SheetDocument {
 public:
  SheetDocument(std::FILE* out, std::string name, const LabelFont& font, SheetLayout layout);
  ~SheetDocument();
  SheetDocument(const SheetDocument&) = delete;
  SheetDocument& operator=(const SheetDocument&) = delete;

  /// Places the next label; `scale` is set to what it was drawn at (1 at true size).
  bool add(const Label& label, double& scale, std::string& error);
  bool finish(std::string& error);

 private:
  bool checked(std::string& error) const;

  std::FILE* out_;
  std::string name_;
  LabelDrawings drawings_;
  SheetLayout layout_;
  cairo_surface_t* surface_ = nullptr;
  std::uint64_t placed_ = 0;
};

/// The scale at which a label's page fits a cell: 1 when it fits at true size.
double scaleToFit(const Label& label, double cellWidth, double cellHeight);

}  // namespace preview
