#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview/label_font.h"
#include "preview/page_model.h"

namespace preview {

/// A PDF of one page per label, each as wide as the label's widest line plus the margins and
/// as high as its advance. Pages go to the file as they are added; a label that looks like the
/// one before it (the labels of one job all do) reuses its drawing, which the file then holds
/// once. Written here rather than through cairo, whose pages of rounded paths cost many times
/// what a bar code library takes: a bar is one rectangle of whole ticks, filled and stroked
/// round, and the text is shown in the label font, embedded once.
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
  /// Starts object `number` and notes where it starts.
  void beginObject(std::uint64_t number);
  /// Writes a stream object of `data`, compressed, with `dictionary` entries besides.
  void writeStream(std::uint64_t number, const std::string& dictionary, const std::string& data);
  void writeFont();
  /// `data` deflated, as a stream with /FlateDecode holds it. The content of a label is
  /// rectangles of whole ticks, runs of digits and spaces in which the fastest setting finds
  /// nearly all that the default does.
  std::string compressed(const std::string& data);
  /// The map from the glyphs the text shows to their characters.
  std::string toUnicode() const;
  /// The drawing of a label, as a form XObject's content.
  std::string drawingOf(const Label& label);
  void write(const std::string& text);
  bool checked(std::string& error);

  std::FILE* out_;
  std::string name_;
  const LabelFont& font_;
  /// Each code page 437 byte's glyph in the font, none where it has no glyph.
  std::vector<std::optional<std::uint16_t>> glyphs_;
  /// The font's advance in its glyph space of 1000 units, and the size in points at which it
  /// is 1/10 inch.
  double advance_ = 600;
  double size_ = 12;
  std::uint64_t written_ = 0;
  bool failed_ = false;
  int writeError_ = 0;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint64_t> pages_;
  std::uint64_t nextObject_ = 0;
  std::optional<Label> drawn_;
  std::uint64_t drawing_ = 0;
  std::unique_ptr<z_stream> deflater_;
};

}  // namespace preview
