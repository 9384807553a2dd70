#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "menus/label_settings.h"
#include "preview/png_image.h"

namespace preview::testing {

/// What a shell command wrote on its standard output.
std::string commandOutput(const std::string& command);
bool haveTool(const char* tool);

/// A print job as the operator sets it up.
struct Job {
  menus::PrinterKind kind = menus::PrinterKind::kNinePin;
  menus::BarCodeSize size = 1;
  std::string message;
  std::int16_t labelCount = 2;
  /// The byte at which LPT1 runs out of paper once; the operator answers Retry.
  std::optional<std::uint64_t> failAt;
};

/// The bytes the print job sends for `job`, through the test platform's captured LPT1.
std::vector<std::uint8_t> printJob(const Job& job);

struct Preview {
  int status = -1;
  std::string errors;
};

/// Writes `stream` to lpt1.prn in the folder and runs the binary on it with `options`.
Preview runPreview(const ScratchFolder& folder, const std::vector<std::uint8_t>& stream,
                   const std::string& options);

struct PageSize {
  double width = 0;
  double height = 0;
};
/// The pages of a PDF in points, as poppler reads them.
std::vector<PageSize> pageSizes(const std::string& pdf);

/// The symbols zbarimg reads in an image, one a line, without the last line end.
std::string scan(const std::string& image);

}  // namespace preview::testing
