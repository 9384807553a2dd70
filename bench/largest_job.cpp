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

std::string largestBarCodeMessage() {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  std::optional<std::uint8_t> check = code39::computeCheckCharacter(
      tables, kLargestMessage, menus::CheckCharacterMethod::kModulus43);
  if (!check)
    throw std::logic_error("the largest job's message is not all Code 39");
  return std::string(kLargestMessage) + static_cast<char>(*check);
}

std::vector<std::uint8_t> largestJobBytes(std::int16_t labelCount) {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  platform::TestPlatform machine;
  printer::startPrintJob(machine, testing_support::rethrowFailure, largestJobSettings(), tables,
                         largestBarCodeMessage(), std::string(kLargestTextLine), labelCount);
  return machine.capture().bytes();
}

}  // namespace bench
