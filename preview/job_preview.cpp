/*
 * Draws one printer stream as a PDF, a sheet or PNGs. Bytes pass through feed() to the reader,
 * which hands completed labels to add(); finish() then ends the stream, writes what is still open
 * and gathers the messages. The first error stays in error_, and from then on no label is drawn
 * and no file committed. Files get their names in commit(), either the given output path or the
 * first free stem.
 */
#include "preview/job_preview.h"

#include <unistd.h>

#include <utility>

#include "preview/carriage.h"

namespace preview {

// The command line is kept by reference and must outlive this object. The reader's callback holds
// `this`, and reader_ is declared last so that the members add() uses exist before it.
JobPreview::JobPreview(const CommandLine& commandLine, const LabelFont& font, std::string output,
                       std::string inputName)
    : commandLine_(commandLine),
      output_(std::move(output)),
      inputName_(std::move(inputName)),
      png_(font, commandLine.dpi),
      reader_({commandLine.pins}, [this](Label&& label) { add(std::move(label)); }) {
  // A PDF is one file for the whole job, so it is opened before the first label. A failure stays
  // in error_, and the first feed() returns false.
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

JobPreview::JobPreview(const CommandLine& commandLine, const LabelFont& font, FreshStems stems,
                       std::string inputName)
    : JobPreview(commandLine, font,
                 stems(0) + (commandLine.format == OutputFormat::kPdf ? ".pdf" : ".png"),
                 std::move(inputName)) {
  // Moved only now, as the delegated constructor needed stems(0); no bytes have been fed yet, so
  // add() cannot miss it.
  stems_ = std::move(stems);
}

JobPreview::~JobPreview() = default;

// An error in the middle of `bytes` does not stop this call; add() drops the labels that still
// come.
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
  // With a bound of 500, label 501 fails the job; PNGs already committed stay until abandon() is
  // called.
  if (stems_ && label.number > commandLine_.maxJobLabels) {
    overBound_ = "more than " + std::to_string(commandLine_.maxJobLabels) +
                 " labels, the most a job may hold (--max-job-labels)";
    fail(*overBound_);
    return;
  }
  lastEndedInside_ = label.endedInside;
  // Noted before the cut below, so that the warning gives the label's full width.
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
      // The percentage is cut, not rounded: a scale of 0.756 reads 75 %.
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
    // Label 2 releases label 1, which is written first under its number. Later labels find held_
    // empty and are not held, as their number is not 1.
    if (held_) {
      writeNumberedPng(*held_);
      held_.reset();
    }
    writeNumberedPng(label);
  }
}

void JobPreview::writeNumberedPng(const Label& label) {
  if (stems_) {
    writeFreshPng(label, label.number);
  } else {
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
  commit(file, "");
}

void JobPreview::writeFreshPng(const Label& label, std::optional<std::uint64_t> number) {
  std::string ending = number ? numberedPath("", *number) : "";
  ending += label.endedInside ? "-cut.png" : ".png";
  OutputFile file(stems_(0) + ending);
  std::string error;
  if (!file.open(error)) {
    fail(error);
    return;
  }
  if (!png_.write(label, file.stream(), error)) {
    fail(file.path() + ": " + error);
    return;
  }
  commit(file, ending);
}

void JobPreview::commit(OutputFile& file, const std::string& ending) {
  std::string error;
  if (!stems_) {
    if (file.commit(error)) {
      written_.push_back(file.path());
    } else {
      fail(error);
    }
    return;
  }
  // The names taken by jobs before, of this process or another, are passed over; the files of
  // one job keep the stem its first file took.
  constexpr std::uint64_t kAttempts = 1000;
  bool taken = false;
  // Only a taken name leads to another attempt. Once stem_ is set there is a single try, so a
  // clash on a later label fails the job instead of splitting it over two stems.
  for (std::uint64_t attempt = 0; attempt < (stem_ ? 1 : kAttempts); ++attempt) {
    const std::string stem = stem_ ? *stem_ : stems_(attempt);
    if (file.commitAsNew(stem + ending, taken, error)) {
      stem_ = stem;
      written_.push_back(stem + ending);
      return;
    }
    if (!taken) {
      break;
    }
  }
  fail(error);
}

void JobPreview::abandon() {
  for (const std::string& path : written_) {
    unlink(path.c_str());
  }
  written_.clear();
}

JobPreview::Outcome JobPreview::finish() {
  Outcome outcome;
  if (error_.empty()) {
    // May still deliver a last label to add(), so warnings, notes and held_ are read after it.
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
  // Still held without an error means the stream had one label, which gets the name without a
  // number.
  if (error_.empty() && held_) {
    if (output_ == "-") {
      std::string error;
      if (!png_.write(*held_, stdout, error)) {
        fail("standard output: " + error);
      }
    } else if (stems_) {
      writeFreshPng(*held_, std::nullopt);
    } else {
      writePngFile(*held_, output_);
    }
  }
  outcome.labels = reader_.labelCount();
  // Taken before the "no labels" error, so that an empty stream does not count as failed output.
  outcome.outputFailed = !error_.empty();
  if (error_.empty() && outcome.labels == 0) {
    fail("no labels in " + inputName_);
  }
  if (error_.empty() && (pdf_ || sheet_)) {
    std::string error;
    if (!(pdf_ ? pdf_->finish(error) : sheet_->finish(error))) {
      fail(error);
    } else {
      commit(*pdfFile_, reader_.endedInsideLabel() ? "-cut.pdf" : ".pdf");
    }
    outcome.outputFailed = !error_.empty();
  }
  if (reader_.endedInsideLabel()) {
    // If the last label delivered was the cut one, it is already counted: 3 labels give 3.
    // Otherwise the cut one never reached add() and would have been the next: 3 give 4.
    outcome.cutLabel = lastEndedInside_ ? outcome.labels : outcome.labels + 1;
  }
  if (!written_.empty()) {
    outcome.firstFile = written_.front();
    outcome.lastFile = written_.back();
  }
  if (!error_.empty()) {
    outcome.messages.push_back(error_);
  }
  outcome.written = error_.empty();
  return outcome;
}

}  // namespace preview
