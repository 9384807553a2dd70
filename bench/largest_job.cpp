/*
 * Makes the benchmark's print data by running the real print job on a test platform and returning
 * the bytes it captured. The message gets its Modulus 43 check character first, which needs both
 * symbology tables loaded.
 */
#include "bench/largest_job.h"

#include <stdexcept>

#include "code39/check_characters.h"
#include "code39/symbology_tables.h"
#include "printer/print_job.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace bench {

menus::LabelSettings largestJobSettings() {
  return {menus::PrinterKind::kTwentyFourPin, menus::TextLineChoice::kPrintTextLine,
          menus::CheckCharacterMethod::kModulus43, 5};
}

namespace {

code39::SymbologyTables loadedTables() {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  return tables;
}

std::string withCheckCharacter(const code39::SymbologyTables& tables, std::string_view message) {
  std::optional<std::uint8_t> check =
      code39::computeCheckCharacter(tables, message, menus::CheckCharacterMethod::kModulus43);
  // Without a check character there is no valid message to measure, so this stops the benchmark.
  if (!check)
    throw std::logic_error("a message of the benchmark is not all Code 39");
  return std::string(message) + static_cast<char>(*check);
}

std::vector<std::uint8_t> jobBytes(const code39::SymbologyTables& tables,
                                   const std::string& message, std::int16_t labelCount) {
  // A new platform for each call, so the capture holds the bytes of this job alone.
  platform::TestPlatform machine;
  printer::startPrintJob(machine, testing_support::rethrowFailure, largestJobSettings(), tables,
                         message, std::string(kLargestTextLine), labelCount);
  return machine.capture().bytes();
}

}  // namespace

std::string largestBarCodeMessage() {
  return withCheckCharacter(loadedTables(), kLargestMessage);
}

std::vector<std::uint8_t> largestJobBytes(std::int16_t labelCount) {
  return jobBytes(loadedTables(), largestBarCodeMessage(), labelCount);
}

std::vector<std::uint8_t> largestJobLabelBytes(std::string_view message, std::string& printed) {
  // Loaded on the first call and kept, so repeated calls for single labels do not load the tables
  // again.
  static const code39::SymbologyTables tables = loadedTables();
  // Set before the job runs, since the job prints this completed message.
  printed = withCheckCharacter(tables, message);
  return jobBytes(tables, printed, 1);
}

}  // namespace bench
