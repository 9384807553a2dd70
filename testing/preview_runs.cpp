/*
 * Produces print streams for preview tests, runs the preview binary on them and reads the results
 * back through command-line tools. printJob's bytes can go to runPreview, whose output files
 * pageSizes and scan can then examine; both of these rely on commandOutput.
 */
#include "testing/preview_runs.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

#include "code39/symbology_tables.h"
#include "printer/print_job.h"
#include "testing/test_platform.h"

namespace preview::testing {

std::string commandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  char buffer[512];
  // A failed popen leaves the pipe null, which gives an empty text; the command's exit status is
  // dropped.
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) {
    text += buffer;
  }
  return text;
}

bool haveTool(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> printJob(const Job& job) {
  platform::TestPlatform machine;
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  menus::LabelSettings settings;
  settings.printerKind = job.kind;
  settings.barCodeSize = job.size;
  // Tests whether a position is set, so byte 0 counts. The fault has to be armed before the run
  // starts.
  if (job.failAt) {
    machine.capture().failAtByte(*job.failAt, 27);
  }
  // Returning normally lets the job go on, where a handler that throws would end it.
  auto retry = [](const platform::Failure&) {};
  machine.run([&] {
    printer::startPrintJob(machine, retry, settings, tables, job.message, "PREVIEW",
                           job.labelCount);
  });
  return machine.capture().bytes();
}

Preview runPreview(const ScratchFolder& folder, const std::vector<std::uint8_t>& stream,
                   const std::string& options) {
  const std::string input = folder.path("lpt1.prn");
  // The temporary stream is flushed and closed at the end of this statement, before the binary
  // opens the file.
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  const std::string errors = folder.path("errors.txt");
  const int status = std::system(
      (std::string(BCLBL_PREVIEW_BINARY) + " " + input + " " + options + " 2>" + errors).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(errors)};
}

std::vector<PageSize> pageSizes(const std::string& pdf) {
  // The page range makes pdfinfo print a numbered size line per page, such as "Page 1 size: 595 x
  // 842 pts", which the pattern below needs.
  const std::string info = commandOutput("pdfinfo -f 1 -l 99999 " + pdf + " 2>/dev/null");
  std::vector<PageSize> sizes;
  const std::regex pageSize(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), pageSize);
       it != std::sregex_iterator(); ++it) {
    sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return sizes;
}

std::string scan(const std::string& image) {
  std::string text = commandOutput("zbarimg --raw -q " + image + " 2>/dev/null");
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

}  // namespace preview::testing
