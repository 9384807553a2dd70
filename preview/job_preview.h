#pragma once

#include <cstdint>
#include <functional>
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
  /// The path of a job's files without their ending ("jobs/20260101-120000-001"), another one
  /// for each attempt.
  using FreshStems = std::function<std::string(std::uint64_t attempt)>;
  /// A job whose files are made afresh: a name already there, whoever put it there, is passed
  /// over for the stem of the next attempt, and nothing there is replaced or followed. A job that
  /// ended inside a label says so in the name of its file ("...-cut.pdf").
  JobPreview(const CommandLine& commandLine, const LabelFont& font, FreshStems stems,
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
    /// Not written for a fault of the output (a full disk, a folder gone), not of the stream.
    bool outputFailed = false;
    std::uint64_t labels = 0;
    /// Warnings and the error, if any, one line each, to be shown as they stand.
    std::vector<std::string> messages;
    /// The first and the last file written.
    std::string firstFile;
    std::string lastFile;
    /// The stream ended inside a label: its number.
    std::optional<std::uint64_t> cutLabel;
  };
  /// Ends the stream and completes the output.
  Outcome finish();
  std::uint64_t labels() const { return reader_.labelCount(); }
  /// A job of the network with more labels than it may hold: why it is not taken.
  const std::optional<std::string>& overBound() const { return overBound_; }
  /// Removes what the job has written so far: it is not taken.
  void abandon();

 private:
  void add(Label&& label);
  void writePngFile(const Label& label, const std::string& path);
  void writeNumberedPng(const Label& label);
  /// A PNG of one of several labels, or of the only one when `number` is none.
  void writeFreshPng(const Label& label, std::optional<std::uint64_t> number);
  /// Commits `file` as the output path, or afresh as a stem with `ending`.
  void commit(OutputFile& file, const std::string& ending);
  void fail(const std::string& error);

  const CommandLine& commandLine_;
  std::string output_;
  FreshStems stems_;
  /// The stem that the job's first file took.
  std::optional<std::string> stem_;
  std::vector<std::string> written_;
  bool lastEndedInside_ = false;
  std::optional<std::string> overBound_;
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
