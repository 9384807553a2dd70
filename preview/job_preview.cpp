#include "preview/job_preview.h"

#include <unistd.h>

#include <utility>

#include "preview/carriage.h"

namespace preview {

JobPreview::JobPreview(const CommandLine& commandLine, const LabelFont& font, std::string output,
                       std::string inputName)
    : commandLine_(commandLine),
      output_(std::move(output)),
      inputName_(std::move(inputName)),
      png_(font, commandLine.dpi),
      reader_({commandLine.pins}, [this](Label&& label) { add(std::move(label)); }) {
  if (commandLine.format == OutputFormat::kPdf) {
    pdfFile_ = std::make_unique<OutputFile>(output_);
    std::string error;
    if (!pdfFile_->open(error)) {
      fail(error);
    } else if (commandLine.sheet) {
      sheet_.emplace(pdfFile_->stream(), output_, font, *commandLine.sheet);
    } else {
      pdf_.emplace(pdfFile_->stream(), output_, font);
    }
  }
}

JobPreview::~JobPreview() = default;

bool JobPreview::feed(std::span<const std::uint8_t> bytes) {
  if (error_.empty()) {
    reader_.feed(bytes);
  }
  return error_.empty();
}

void JobPreview::fail(const std::string& error) {
  if (error_.empty()) {
    error_ = error;
  }
}

void JobPreview::add(Label&& label) {
  if (!error_.empty()) {
    return;
  }
  if (const auto note = carriageNoteOf(label.width, commandLine_.carriage)) {
    carriageNotes_.add(label.number, *note);
  }
  if (commandLine_.carriage) {
    cutToCarriage(label, *commandLine_.carriage);
  }
  if (sheet_) {
    std::string error;
    double scale = 1;
    if (!sheet_->add(label, scale, error)) {
      fail(error);
    } else if (scale < 1) {
      scaleNotes_.add(label.number,
                      "scaled to " + std::to_string(static_cast<int>(scale * 100)) +
                          " % to fit its cell of the sheet: its symbol may no longer scan");
    }
  } else if (pdf_) {
    std::string error;
    if (!pdf_->add(label, error)) {
      fail(error);
    }
  } else if (!held_ && label.number == 1) {
    // Held until the stream ends or a second label comes: one label keeps the name.
    held_ = std::move(label);
  } else if (output_ == "-") {
    fail(
        "standard output takes one PNG and the stream holds more labels: give -o NAME.png for "
        "one file per label, or -o NAME.pdf");
  } else {
    if (held_) {
      writePngFile(*held_, numberedPath(output_, held_->number));
      held_.reset();
    }
    writePngFile(label, numberedPath(output_, label.number));
  }
}

void JobPreview::writePngFile(const Label& label, const std::string& path) {
  OutputFile file(path);
  std::string error;
  if (!file.open(error)) {
    fail(error);
    return;
  }
  if (!png_.write(label, file.stream(), error)) {
    fail(path + ": " + error);
    return;
  }
  if (!file.commit(error)) {
    fail(error);
  }
}

JobPreview::Outcome JobPreview::finish() {
  Outcome outcome;
  if (error_.empty()) {
    reader_.finish();
  }
  for (const std::string& line : reader_.warnings().lines()) {
    outcome.messages.push_back("warning: " + line);
  }
  for (const LabelRuns* notes : {&carriageNotes_, &scaleNotes_}) {
    for (const std::string& line : notes->lines()) {
      outcome.messages.push_back("warning: " + line);
    }
  }
  if (error_.empty() && held_) {
    if (output_ == "-") {
      std::string error;
      if (!png_.write(*held_, stdout, error)) {
        fail("standard output: " + error);
      }
    } else {
      writePngFile(*held_, output_);
    }
  }
  outcome.labels = reader_.labelCount();
  if (error_.empty() && outcome.labels == 0) {
    fail("no labels in " + inputName_);
  }
  if (error_.empty() && (pdf_ || sheet_)) {
    std::string error;
    if (!(pdf_ ? pdf_->finish(error) : sheet_->finish(error)) || !pdfFile_->commit(error)) {
      fail(error);
    }
  }
  if (!error_.empty()) {
    outcome.messages.push_back(error_);
  }
  outcome.written = error_.empty();
  return outcome;
}

}  // namespace preview
