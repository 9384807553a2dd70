#pragma once

#include <cairo.h>

#include <cstdio>
#include <string>

#include "preview/pdf_pages.h"

namespace preview {

/// A PDF of one page per label, each as wide as the label's widest line plus the margins and
/// as high as its advance. Pages go to the file as they are added; a label that looks like the
/// one before it (the labels of one job all do) reuses its drawing, which the file then holds
/// once.
class PdfDocument {
 public:
  /// Writes to `out`; `name` is what messages call it.
  PdfDocument(std::FILE* out, std::string name, const LabelFont& font);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool add(const Label& label, std::string& error);
  /// Completes the file; false with `error` set if it could not be written.
  bool finish(std::string& error);

 private:
  std::FILE* out_;
  std::string name_;
  LabelDrawings drawings_;
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace preview
