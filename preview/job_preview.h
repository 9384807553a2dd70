#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "preview/command_line.h"
#include "preview/label_font.h"
#include "preview/label_runs.h"
#include "preview/output_file.h"
#include "preview/pdf_document.h"
#include "preview/png_writer.h"
#include "preview/sheet_document.h"
#include "preview/stream_reader.h"

namespace preview {

/// One printer stream drawn into the output the command line asks for: each label is drawn
/// as the reader completes it, and every file is renamed into place only when it is whole.
class JobPreview {
 public:
  /// `output` is the path to write ("-" for standard output), `inputName` how messages name
  /// the stream.
  JobPreview(const CommandLine& commandLine, const LabelFont& font, std::string output,
             std::string inputName);
  ~JobPreview();
  JobPreview(const JobPreview&) = delete;
  JobPreview& operator=(const JobPreview&) = delete;

  /// Reads the next bytes of the stream; false once the output has failed, so that the rest
  /// of the stream need not be read.
  bool feed(std::span<const std::uint8_t> bytes);

  struct Outcome {
    /// Every label was drawn and written.
    bool written = false;
    std::uint64_t labels = 0;
    /// Warnings and the error, if any, one line each, to be shown as they stand.
    std::vector<std::string> messages;
  };
  /// Ends the stream and completes the output.
  Outcome finish();

 private:
  void add(Label&& label);
  void writePngFile(const Label& label, const std::string& path);
  void fail(const std::string& error);

  const CommandLine& commandLine_;
  std::string output_;
  std::string inputName_;
  PngWriter png_;
  std::unique_ptr<OutputFile> pdfFile_;
  std::optional<PdfDocument> pdf_;
  std::optional<SheetDocument> sheet_;
  LabelRuns scaleNotes_;
  std::optional<Label> held_;
  LabelRuns carriageNotes_;
  std::string error_;
  StreamReader reader_;
};

}  // namespace preview
