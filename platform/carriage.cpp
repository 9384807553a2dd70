/*
 * Looks up a carriage width by its exact name and formats inch lengths as short text.
 */
#include "platform/carriage.h"

#include <cstdio>

namespace platform {

std::optional<Refusal> readCarriageTenths(const GivenArgument& given, int& tenths) {
  const std::optional<int> named = valueNamed<int>(given.value, kCarriageNames);
  if (!named)
    return valueRefusal(given, "8 or 13.6 (inches)");
  tenths = *named;
  return std::nullopt;
}

std::string inchesText(double inches) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", inches);
  std::string written = text;
  // The two decimals put a point in the text, so zeros before it survive: 10.00 becomes 10.
  written.erase(written.find_last_not_of('0') + 1);
  if (written.back() == '.')
    written.pop_back();
  return written + " in";
}

}  // namespace platform
