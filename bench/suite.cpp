// The whole-process benchmarks: the real bclbl in a pseudo-terminal behind a terminal emulator,
// and bclbl-preview, each measured side by side with a peer in the same run, since the machines
// are shared and noisy. Prints one table of bounds; the exit status is 1 if one is missed.
//
//   bench_suite [job] [idle] [burst] [startup] [preview] [distinct] [print] [signal]
//   (all when none is named)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/largest_job.h"
#include "bench/process_stats.h"
#include "bench/signal_end.h"
#include "platform/code_page_437.h"
#include "testing/entry_screen_probes.h"
#include "testing/scratch_folder.h"
#include "testing/terminal_session.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using testing_support::TerminalSession;

constexpr std::uint64_t kMiB = 1024 * 1024;

// ----------------------------------------------------------------------------------------
// The table

enum class Verdict { kPass, kFail, kReport };

struct Row {
  std::string name;
  std::string measured;
  std::string bound;
  Verdict verdict;
};

std::vector<Row> rows;

void addRow(std::string name, std::string measured, std::string bound, Verdict verdict) {
  rows.push_back({std::move(name), std::move(measured), std::move(bound), verdict});
  const Row& row = rows.back();
  std::fprintf(stderr, "  %s: %s\n", row.name.c_str(), row.measured.c_str());
}

void addBoundRow(std::string name, std::string measured, std::string bound, bool met) {
  addRow(std::move(name), std::move(measured), std::move(bound),
         met ? Verdict::kPass : Verdict::kFail);
}

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

/// Our figure against the peer's, in `pattern` (e.g. "%.1f ms"), bounded by `most` times the
/// peer's where there is a bound.
void addRatioRow(std::string name, const char* pattern, double ours, double theirs,
                 std::optional<double> most) {
  double ratio = ours / theirs;
  std::string measured =
      format(pattern, ours) + " vs " + format(pattern, theirs) + " = " + format("%.2f ×", ratio);
  if (!most) {
    addRow(std::move(name), measured, "report", Verdict::kReport);
    return;
  }
  addBoundRow(std::move(name), measured, format("≤ %g ×", *most), ratio <= *most);
}

std::size_t displayWidth(const std::string& text) {
  // Counts code points, not bytes, so that ≤ and × take one column.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - std::min(width, displayWidth(text)), ' ');
}

const char* verdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kFail:
      return "FAIL";
    case Verdict::kReport:
      break;
  }
  return "report";
}

/// The machine the figures come from.
void printMachine() {
  std::ifstream cpuInfo("/proc/cpuinfo");
  std::string model = "unknown";
  for (std::string line; std::getline(cpuInfo, line);) {
    if (line.starts_with("model name")) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::printf("Machine: %ld CPUs (nproc), %s\n\n", sysconf(_SC_NPROCESSORS_ONLN), model.c_str());
}

/// The table as Markdown, to be read in a terminal and put into docs/performance.md as it is.
void printTable() {
  std::vector<std::array<std::string, 4>> cells = {{"Case", "Measured", "Bound", "Result"}};
  for (const Row& row : rows)
    cells.push_back({row.name, row.measured, row.bound, verdictText(row.verdict)});
  std::array<std::size_t, 4> widths{};
  for (const auto& line : cells) {
    for (std::size_t column = 0; column < 4; ++column)
      widths[column] = std::max(widths[column], displayWidth(line[column]));
  }
  for (std::size_t index = 0; index < cells.size(); ++index) {
    std::string text = "|";
    for (std::size_t column = 0; column < 4; ++column)
      text += " " + padded(cells[index][column], widths[column]) + " |";
    std::printf("%s\n", text.c_str());
    if (index == 0) {
      std::string rule = "|";
      for (std::size_t width : widths)
        rule += std::string(width + 2, '-') + "|";
      std::printf("%s\n", rule.c_str());
    }
  }
  std::fflush(stdout);
}

double milliseconds(nanoseconds time) {
  return std::chrono::duration<double, std::milli>(time).count();
}

// ----------------------------------------------------------------------------------------
// Driving the program

using testing_support::TemporaryFolder;

void require(bool holds, const std::string& what) {
  if (!holds)
    throw std::runtime_error(what);
}

TerminalSession::Options programOptions(const std::string& lpt1, const TemporaryFolder& folder) {
  TerminalSession::Options options;
  options.environment.push_back("BCLBL_LPT1=" + lpt1);
  options.workingDirectory = folder.path.string();
  return options;
}

using testing_support::emptyEntryScreen;
using testing_support::messageField;

bool countPromptShown(const TerminalSession& session) {
  return session.rowText(13).find("NUMBER OF LABELS TO PRINT:") != std::string::npos;
}

/// From start-up through the two opening screens to the printer menu.
void openPrinterMenu(TerminalSession& session) {
  require(session.waitForText("Press Any Key To Continue"), "the title screen did not show");
  session.type("x");
  require(session.waitForText("This program is free software"),
          "the information screen did not show");
  session.type("x");
  require(session.waitForText("9-Pin Printer") && session.waitUntilWaitingForKey(),
          "the printer menu did not show");
}

/// Chooses the printer by its hot key, then the other three menus, and waits for the entry
/// screen.
void chooseSettings(TerminalSession& session, const std::string& printer,
                    const std::string& others) {
  session.type(printer);
  require(session.waitForText("Print a Text Line on Labels"), "the text-line menu did not show");
  session.type(others);
  require(session.waitFor([&] { return emptyEntryScreen(session); }),
          "the entry screen did not show");
}

/// Asks the waiting program for one job of `labels` labels and waits until the entry screen
/// is back and the program sleeps again: the CPU time it took.
nanoseconds printLabels(TerminalSession& session, int labels) {
  require(session.waitForText("NUMBER OF LABELS TO PRINT:"), "the count prompt did not show");
  require(bench::waitUntilAsleep(session.pid(), 5s), "the program did not settle at the count");
  nanoseconds before = bench::cpuTimeOf(session.pid());
  session.type(std::to_string(labels) + "\r");
  require(session.waitFor([&] { return emptyEntryScreen(session); }, 300s),
          "the entry screen did not come back after the job");
  require(bench::waitUntilAsleep(session.pid(), 5s), "the program did not settle after the job");
  return bench::cpuTimeOf(session.pid()) - before;
}

/// The largest job's message and text line, from the empty entry screen to the count prompt.
void enterLargestJob(TerminalSession& session) {
  const std::string expected = bench::largestBarCodeMessage();
  session.type(std::string(bench::kLargestMessage) + "\r");
  require(session.waitFor([&] { return messageField(session) == expected; }),
          "the check character did not show");
  session.type(std::string(bench::kLargestTextLine) + "\r");
  require(session.waitFor([&] { return countPromptShown(session); }),
          "the count prompt did not show");
}

void openLargestJobSettings(TerminalSession& session) {
  openPrinterMenu(session);
  chooseSettings(session, "2", "pm5");
}

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// ----------------------------------------------------------------------------------------
// The cases

/// The largest job printed by the program into the file `capture`, checked byte for byte.
void captureLargestJob(const TemporaryFolder& folder, const std::filesystem::path& capture) {
  {
    TerminalSession session(BCLBL_PROGRAM, programOptions(capture.string(), folder));
    openLargestJobSettings(session);
    enterLargestJob(session);
    printLabels(session, bench::kLargestLabelCount);
  }
  require(fileBytes(capture) == bench::largestJobBytes(),
          "the captured job is not the print job's bytes");
}

/// The largest job to /dev/null against `cat` of the same bytes, and its memory against one
/// label. Leaves the captured job in `capture` for the preview.
void largestJob(const TemporaryFolder& folder, const std::filesystem::path& capture) {
  captureLargestJob(folder, capture);

  std::uint64_t oneLabelPeak = 0;
  {
    TerminalSession session(BCLBL_PROGRAM, programOptions("/dev/null", folder));
    openLargestJobSettings(session);
    enterLargestJob(session);
    printLabels(session, 1);
    oneLabelPeak = bench::peakResidentBytesOf(session.pid());
  }

  TerminalSession session(BCLBL_PROGRAM, programOptions("/dev/null", folder));
  openLargestJobSettings(session);
  std::vector<nanoseconds> jobTimes;
  std::vector<nanoseconds> catTimes;
  for (int round = 0; round < 5; ++round) {
    enterLargestJob(session);
    jobTimes.push_back(printLabels(session, bench::kLargestLabelCount));
    bench::ChildRun cat = bench::runToEnd({"cat", capture.string()}, "/dev/null");
    require(cat.exitStatus == 0, "cat failed");
    catTimes.push_back(cat.cpuTime);
  }
  std::uint64_t largestPeak = bench::peakResidentBytesOf(session.pid());

  addRatioRow("largest job to /dev/null: CPU, bclbl vs cat", "%.1f ms",
              milliseconds(bench::median(jobTimes)), milliseconds(bench::median(catTimes)), 1.5);
  double growth = (static_cast<double>(largestPeak) - static_cast<double>(oneLabelPeak)) / 1024;
  addBoundRow("largest job: peak RSS, 999 labels vs 1",
              format("%+.0f KiB", growth) + format(" (%.1f MiB vs ", largestPeak / double(kMiB)) +
                  format("%.1f MiB)", oneLabelPeak / double(kMiB)),
              "≤ +1 MiB", largestPeak <= oneLabelPeak + kMiB);
  addBoundRow("largest job: peak RSS", format("%.1f MiB", largestPeak / double(kMiB)), "≤ 16 MiB",
              largestPeak <= 16 * kMiB);
}

/// CPU time used over 10 seconds of waiting.
nanoseconds idleCpu(TerminalSession& session) {
  require(bench::waitUntilAsleep(session.pid(), 5s), "the program did not settle");
  nanoseconds before = bench::cpuTimeOf(session.pid());
  // The measurement itself is the wait: nothing is expected to happen.
  session.waitFor([] { return false; }, 10s);
  return bench::cpuTimeOf(session.pid()) - before;
}

void idle(const TemporaryFolder& folder) {
  TerminalSession session(BCLBL_PROGRAM, programOptions("/dev/null", folder));
  openPrinterMenu(session);
  double menu = milliseconds(idleCpu(session));
  addBoundRow("idle 10 s in the printer menu: CPU", format("%.2f ms", menu), "< 10 ms", menu < 10);
  chooseSettings(session, "9", "dd1");
  double entry = milliseconds(idleCpu(session));
  addBoundRow("idle 10 s in the entry screen: CPU", format("%.2f ms", entry), "< 10 ms",
              entry < 10);
}

/// Burst `index` of the scanner: 50 characters of Code 39, none like its neighbours.
std::string burstText(int index) {
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%";
  char head[8];
  std::snprintf(head, sizeof head, "S%03d-", index);
  std::string text = head;
  for (std::size_t at = 0; text.size() < 50; ++at)
    text.push_back(kAlphabet[(static_cast<std::size_t>(index) * 7 + at) % kAlphabet.size()]);
  return text;
}

/// The readable lines of a 9-pin job: what follows each ESC "3" 74, up to its line end.
std::vector<std::string> readableLines(const std::vector<std::uint8_t>& stream) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at + 3 <= stream.size(); ++at) {
    if (stream[at] != 27 || stream[at + 1] != '3' || stream[at + 2] != 74)
      continue;
    std::size_t end = at + 3;
    while (end < stream.size() && stream[end] != 13)
      ++end;
    lines.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at + 3),
                       stream.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
  return lines;
}

void scannerBurst(const TemporaryFolder& folder) {
  constexpr int kBursts = 200;
  std::filesystem::path capture = folder.path / "bursts.prn";
  TerminalSession session(BCLBL_PROGRAM, programOptions(capture.string(), folder));
  openPrinterMenu(session);
  chooseSettings(session, "9", "dd1");

  std::vector<double> settleTimes;
  std::vector<std::string> expectedLines;
  std::uint64_t terminalBytes = 0;
  int burstsLost = 0;
  for (int index = 0; index < kBursts; ++index) {
    std::string burst = burstText(index);
    // The field holds 49 characters: the 50th overwrites the 49th in its last cell.
    std::string field = burst.substr(0, 48) + burst.back();
    expectedLines.push_back(field);
    require(bench::waitUntilAsleep(session.pid(), 5s), "the program did not settle");
    std::uint64_t bytesBefore = bench::bytesWrittenBy(session.pid());
    auto start = std::chrono::steady_clock::now();
    session.type(burst + "\r");
    bool settled = session.waitFor(
        [&] { return countPromptShown(session) && messageField(session, 74) == field; }, 5s);
    auto end = std::chrono::steady_clock::now();
    if (!settled) {
      ++burstsLost;
      break;
    }
    settleTimes.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    require(bench::waitUntilAsleep(session.pid(), 5s), "the program did not settle");
    terminalBytes += bench::bytesWrittenBy(session.pid()) - bytesBefore;
    session.type("\r");
    require(session.waitFor([&] { return emptyEntryScreen(session); }),
            "the entry screen did not come back after a label");
  }
  std::vector<std::string> printed = readableLines(fileBytes(capture));
  printed.resize(std::min(printed.size(), expectedLines.size()));
  int linesWrong = 0;
  for (std::size_t index = 0; index < expectedLines.size(); ++index) {
    if (index >= printed.size() || printed[index] != expectedLines[index])
      ++linesWrong;
  }
  bool whole = burstsLost == 0 && linesWrong == 0;
  addBoundRow("scanner burst, 50 characters + Enter × 200: characters lost",
              whole ? "none (screen and printed stream)"
                    : std::to_string(burstsLost) + " bursts not shown, " +
                          std::to_string(linesWrong) + " labels wrong",
              "none", whole);
  if (settleTimes.empty())
    return;
  double typed = static_cast<double>(settleTimes.size()) * 51;
  addRow("scanner burst: write to screen settled",
         format("median %.2f ms", bench::median(settleTimes)) +
             format(", slowest %.2f ms", *std::max_element(settleTimes.begin(), settleTimes.end())),
         "report", Verdict::kReport);
  addRow("scanner burst: terminal bytes per typed character",
         format("%.1f", static_cast<double>(terminalBytes) / typed), "report", Verdict::kReport);
}

/// Wall time from starting `program` to the moment `drawn` holds for its screen.
nanoseconds timeToScreen(const std::string& program, const TerminalSession::Options& options,
                         const std::function<bool(const TerminalSession&)>& drawn) {
  auto start = std::chrono::steady_clock::now();
  TerminalSession session(program, options);
  require(session.waitFor([&] { return drawn(session); }), program + " did not draw its screen");
  return std::chrono::steady_clock::now() - start;
}

void startUp(const TemporaryFolder& folder) {
  constexpr int kRounds = 21;
  auto titleDrawn = [](const TerminalSession& session) {
    return session.rowText(5).find("Press Any Key To Continue") != std::string::npos &&
           session.rowText(24).find("Free software under the MIT licence") != std::string::npos;
  };
  auto minimalDrawn = [](const TerminalSession& session) {
    return session.rowText(3).find("A minimal screen") != std::string::npos &&
           session.rowText(25).find("╚") != std::string::npos;
  };
  std::vector<nanoseconds> program;
  std::vector<nanoseconds> peer;
  for (int round = 0; round < kRounds; ++round) {
    program.push_back(timeToScreen(BCLBL_PROGRAM, programOptions("/dev/null", folder), titleDrawn));
    peer.push_back(timeToScreen(BCLBL_MINIMAL_SCREEN, TerminalSession::Options{}, minimalDrawn));
  }
  addRatioRow("start-up to the title screen, bclbl vs a minimal ncurses screen", "%.2f ms",
              milliseconds(bench::median(program)), milliseconds(bench::median(peer)), 2);
}

void previewCase(const TemporaryFolder& folder, const std::filesystem::path& capture) {
  std::filesystem::path pdf = folder.path / "largest.pdf";
  bench::ChildRun preview =
      bench::runToEnd({BCLBL_PREVIEW_PROGRAM, capture.string(), "-o", pdf.string()}, "/dev/null");
  require(preview.exitStatus == 0, "bclbl-preview failed on the largest job");

  std::filesystem::path symbols = folder.path / "symbols.txt";
  {
    std::ofstream list(symbols);
    for (int label = 0; label < bench::kLargestLabelCount; ++label)
      list << bench::largestBarCodeMessage() << '\n';
  }
  std::filesystem::path pngs = folder.path / "zint";
  std::filesystem::create_directory(pngs);
  bench::ChildRun zint = bench::runToEnd({"zint", "--batch", "-b", "CODE39", "-i", symbols.string(),
                                          "--filetype=PNG", "-o", (pngs / "~~~~.png").string()},
                                         "/dev/null");
  require(zint.exitStatus == 0, "zint failed");
  require(std::distance(std::filesystem::directory_iterator(pngs),
                        std::filesystem::directory_iterator()) == bench::kLargestLabelCount,
          "zint did not draw every symbol");

  addRatioRow("preview of the largest job: CPU, bclbl-preview (PDF) vs zint (999 PNG)", "%.0f ms",
              milliseconds(preview.cpuTime), milliseconds(zint.cpuTime), std::nullopt);
  addBoundRow("preview of the largest job: peak RSS",
              format("%.1f MiB", preview.peakResidentBytes / double(kMiB)), "≤ 64 MiB",
              preview.peakResidentBytes <= 64 * kMiB);
}

/// A job of distinct labels, as a serial run of bclbl-print sends it, and the same messages one
/// a line for zint.
struct DistinctJob {
  std::string name;
  std::filesystem::path capture;
  std::filesystem::path messages;
};

constexpr int kDistinctLabels = 3'000;

/// The serial run of bclbl-print with `settings` from PREFIX0001 to PREFIX3000.
DistinctJob printedSerialRun(const TemporaryFolder& folder, const std::string& name,
                             const std::string& prefix, const std::vector<std::string>& settings) {
  DistinctJob job{name, folder.path / (name + ".prn"), folder.path / (name + ".txt")};
  const std::string last = std::to_string(10'000 + kDistinctLabels).substr(1);
  std::vector<std::string> arguments = {BCLBL_PRINT_PROGRAM, "-q"};
  arguments.insert(arguments.end(), settings.begin(), settings.end());
  arguments.insert(arguments.end(),
                   {"--serial", prefix + "0001:" + prefix + last, "-o", job.capture.string()});
  require(bench::runToEnd(arguments, "/dev/null").exitStatus == 0, "bclbl-print failed");
  std::ofstream list(job.messages);
  for (int label = 1; label <= kDistinctLabels; ++label)
    list << prefix << std::to_string(10'000 + label).substr(1) << '\n';
  return job;
}

/// Labels of the largest job's kind (size 5, 24 pins, a text line, Modulus 43) for messages of
/// 45 characters and 4 digits, one after another as bclbl prints them: wider than any carriage,
/// which bclbl-print refuses.
DistinctJob largestKindOfLabels(const TemporaryFolder& folder, const std::string& name) {
  DistinctJob job{name, folder.path / (name + ".prn"), folder.path / (name + ".txt")};
  std::ofstream capture(job.capture, std::ios::binary);
  std::ofstream list(job.messages);
  for (int label = 1; label <= kDistinctLabels; ++label) {
    std::string printed;
    const std::vector<std::uint8_t> bytes =
        bench::largestJobLabelBytes(std::string(bench::kLargestMessage.substr(0, 45)) +
                                        std::to_string(10'000 + label).substr(1),
                                    printed);
    capture.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    list << printed << '\n';
  }
  return job;
}

/// Width times height of a PNG file, from its header.
double pngPixels(const std::filesystem::path& png) {
  std::ifstream file(png, std::ios::binary);
  unsigned char header[24] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  auto word = [&](int at) {
    return double(header[at]) * 16777216 + header[at + 1] * 65536 + header[at + 2] * 256 +
           header[at + 3];
  };
  return word(16) * word(20);
}

/// A fresh folder for one run's files.
std::filesystem::path emptyFolder(const TemporaryFolder& folder, const std::string& name) {
  const std::filesystem::path path = folder.path / name;
  std::filesystem::remove_all(path);
  std::filesystem::create_directory(path);
  return path;
}

/// bclbl-preview on a job of distinct labels, to PDF against zint's SVG of the same messages
/// and to PNG against zint's PNG at a scale that gives as many pixels a label; the medians of
/// three rounds, taken in turn.
void distinctLabelsCase(const TemporaryFolder& folder, const DistinctJob& job) {
  constexpr int kRounds = 3;
  auto preview = [&](const std::string& output) {
    bench::ChildRun run =
        bench::runToEnd({BCLBL_PREVIEW_PROGRAM, job.capture.string(), "-o", output}, "/dev/null");
    require(run.exitStatus == 0, "bclbl-preview failed on " + job.name);
    return run;
  };
  auto zint = [&](const std::string& type, const std::string& scale) {
    const std::filesystem::path out = emptyFolder(folder, "zint");
    bench::ChildRun run = bench::runToEnd(
        {"zint", "--batch", "-b", "CODE39", "--scale=" + scale, "-i", job.messages.string(),
         "--filetype=" + type, "-o", (out / ("~~~~." + type)).string()},
        "/dev/null");
    require(run.exitStatus == 0, "zint failed");
    return run;
  };
  // zint's scale for as many pixels a label as the preview draws at its 360 dpi.
  const std::filesystem::path first = emptyFolder(folder, "png");
  preview((first / "l.png").string());
  zint("png", "1");
  const double scale =
      std::sqrt(pngPixels(first / "l-001.png") / pngPixels(folder.path / "zint" / "0001.png"));
  const std::string zintScale = format("%.1f", std::round(scale * 2) / 2);

  std::vector<nanoseconds> pdf, svg, png, zintPng;
  std::uint64_t peak = 0;
  for (int round = 0; round < kRounds; ++round) {
    bench::ChildRun ours = preview((folder.path / "distinct.pdf").string());
    pdf.push_back(ours.cpuTime);
    peak = std::max(peak, ours.peakResidentBytes);
    svg.push_back(zint("svg", "1").cpuTime);
    ours = preview((emptyFolder(folder, "png") / "l.png").string());
    png.push_back(ours.cpuTime);
    peak = std::max(peak, ours.peakResidentBytes);
    zintPng.push_back(zint("png", zintScale).cpuTime);
  }
  addRatioRow(job.name + " to PDF: CPU, bclbl-preview vs zint (SVG)", "%.0f ms",
              milliseconds(bench::median(pdf)), milliseconds(bench::median(svg)), 1.0);
  addRatioRow(
      job.name + " to PNG: CPU, bclbl-preview (360 dpi) vs zint (PNG, scale " + zintScale + ")",
      "%.0f ms", milliseconds(bench::median(png)), milliseconds(bench::median(zintPng)), 1.0);
  addBoundRow(job.name + ": peak RSS", format("%.1f MiB", peak / double(kMiB)), "≤ 64 MiB",
              peak <= 64 * kMiB);
}

void distinctLabels(const TemporaryFolder& folder) {
  distinctLabelsCase(folder, printedSerialRun(folder, "3,000 distinct labels, 24 pins size 1",
                                              "ABC", {"--size", "1"}));
  // 45 characters, 4 digits and the check character: 50, with a text line as long as its field.
  distinctLabelsCase(
      folder,
      largestKindOfLabels(folder, "3,000 distinct labels, size 5, 50 characters and a text line"));
}

/// A bclbl-print run of `labels` labels, its arguments before -o.
using PrintRun = std::function<std::vector<std::string>(int labels)>;

/// bclbl-print to /dev/null against `cat` of the same bytes (median of three each), and its
/// memory for 100,000 labels against 1,000: a run is streamed, never held whole.
void printCase(const TemporaryFolder& folder, const std::string& name, const PrintRun& run) {
  constexpr int kLabels = 100'000;
  constexpr int kFewLabels = 1'000;
  auto command = [&](int labels, const std::string& output) {
    std::vector<std::string> arguments = {BCLBL_PRINT_PROGRAM, "-q"};
    for (const std::string& argument : run(labels))
      arguments.push_back(argument);
    arguments.insert(arguments.end(), {"-o", output});
    return arguments;
  };
  const std::filesystem::path capture = folder.path / "print.prn";
  std::filesystem::remove(capture);
  require(bench::runToEnd(command(kLabels, capture.string()), "/dev/null").exitStatus == 0,
          "bclbl-print failed");
  std::vector<nanoseconds> printTimes;
  std::vector<nanoseconds> catTimes;
  std::uint64_t peak = 0;
  for (int round = 0; round < 3; ++round) {
    bench::ChildRun print = bench::runToEnd(command(kLabels, "/dev/null"), "/dev/null");
    require(print.exitStatus == 0, "bclbl-print failed");
    printTimes.push_back(print.cpuTime);
    peak = std::max(peak, print.peakResidentBytes);
    bench::ChildRun cat = bench::runToEnd({"cat", capture.string()}, "/dev/null");
    require(cat.exitStatus == 0, "cat failed");
    catTimes.push_back(cat.cpuTime);
  }
  bench::ChildRun few = bench::runToEnd(command(kFewLabels, "/dev/null"), "/dev/null");
  require(few.exitStatus == 0, "bclbl-print failed");
  std::filesystem::remove(capture);

  addRatioRow(name + " to /dev/null: CPU, bclbl-print vs cat", "%.0f ms",
              milliseconds(bench::median(printTimes)), milliseconds(bench::median(catTimes)), 3);
  double growth = (static_cast<double>(peak) - static_cast<double>(few.peakResidentBytes)) / 1024;
  addBoundRow(name + ": peak RSS, 100,000 labels vs 1,000",
              format("%+.0f KiB", growth) + format(" (%.1f MiB vs ", peak / double(kMiB)) +
                  format("%.1f MiB)", few.peakResidentBytes / double(kMiB)),
              "≤ +1 MiB", peak <= few.peakResidentBytes + kMiB);
  addBoundRow(name + ": peak RSS", format("%.1f MiB", peak / double(kMiB)), "≤ 16 MiB",
              peak <= 16 * kMiB);
}

void printRuns(const TemporaryFolder& folder) {
  printCase(folder, "serial run of 100,000 labels", [](int labels) {
    return std::vector<std::string>{"--check", "mod43", "--serial",
                                    "ABC000001:ABC" + std::to_string(1'000'000 + labels).substr(1)};
  });
  // Rows of a stock system's export: a quoted message, a text line with a comma, a count.
  printCase(folder, "CSV of 100,000 rows", [&folder](int labels) {
    const std::filesystem::path csv = folder.path / ("labels-" + std::to_string(labels) + ".csv");
    if (!std::filesystem::exists(csv)) {
      std::ofstream rows(csv);
      rows << "message,text,count\r\n";
      for (int row = 1; row <= labels; ++row)
        rows << "\"P-" << 1'000'000 + row << "\",\"Bin " << row % 97 << ", shelf 4\",1\r\n";
    }
    return std::vector<std::string>{"--check", "mod43", "--header", "--csv", csv.string()};
  });
}

/// bclbl-print and bclbl ended by SIGTERM while their printer takes nothing: they wait no
/// longer than the second they give the printer to take what completes the cut line (median of
/// three).
void signalEnd(const TemporaryFolder& folder) {
  const std::pair<const char*, std::function<nanoseconds()>> programs[] = {
      {"bclbl-print",
       [&] { return bench::endOnSignalInBclblPrint(BCLBL_PRINT_PROGRAM, folder.path); }},
      {"bclbl", [&] { return bench::endOnSignalInBclbl(BCLBL_PROGRAM, folder.path); }},
  };
  for (const auto& [name, endOnSignal] : programs) {
    std::vector<nanoseconds> times;
    for (int round = 0; round < 3; ++round)
      times.push_back(endOnSignal());
    const double took = milliseconds(bench::median(times));
    addBoundRow(std::string("SIGTERM to the end of a job on a stalled printer: ") + name,
                format("%.0f ms", took), "≤ 1500 ms", took <= 1500);
  }
}

struct Case {
  const char* key;
  const char* title;
  std::function<void()> run;
};

}  // namespace

int main(int argc, char** argv) {
  std::set<std::string> chosen(argv + 1, argv + argc);
  TemporaryFolder folder;
  const std::filesystem::path capture = folder.path / "largest.prn";
  const std::vector<Case> cases = {
      {"job", "the largest job", [&] { largestJob(folder, capture); }},
      {"idle", "idle", [&] { idle(folder); }},
      {"burst", "a scanner burst", [&] { scannerBurst(folder); }},
      {"startup", "start-up", [&] { startUp(folder); }},
      {"preview", "the preview",
       [&] {
         if (!std::filesystem::exists(capture))
           captureLargestJob(folder, capture);
         previewCase(folder, capture);
       }},
      {"distinct", "distinct labels in the preview", [&] { distinctLabels(folder); }},
      {"print", "bclbl-print", [&] { printRuns(folder); }},
      {"signal", "a signal on a stalled printer", [&] { signalEnd(folder); }},
  };
  for (const Case& benchCase : cases) {
    if (!chosen.empty() && chosen.count(benchCase.key) == 0)
      continue;
    std::fprintf(stderr, "%s ...\n", benchCase.title);
    try {
      benchCase.run();
    } catch (const std::exception& error) {
      addRow(benchCase.title, std::string("could not be measured: ") + error.what(), "",
             Verdict::kFail);
    }
  }
  printMachine();
  printTable();
  bool allMet = std::none_of(rows.begin(), rows.end(),
                             [](const Row& row) { return row.verdict == Verdict::kFail; });
  return allMet ? 0 : 1;
}
