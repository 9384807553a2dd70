#include "errors/reason_row.h"

#include "platform/code_page_437.h"
#include "platform/outside_text.h"

namespace errors {

std::string reasonRow(std::string_view detail, int width) {
  std::string row = platform::toCodePage437(platform::escapeControlBytes(detail));
  if (row.size() > static_cast<std::size_t>(width))
    row.resize(static_cast<std::size_t>(width));
  return row;
}

void writeReasonRow(platform::Platform& machine, int row, int column, int width,
                    std::string_view detail) {
  machine.screen().locate(row, column);
  machine.screen().write(reasonRow(detail, width));
}

}  // namespace errors
