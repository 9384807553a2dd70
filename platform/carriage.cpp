#include "platform/carriage.h"

#include <cstdio>

namespace platform {

std::string inchesText(double inches) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", inches);
  std::string written = text;
  written.erase(written.find_last_not_of('0') + 1);
  if (written.back() == '.')
    written.pop_back();
  return written + " in";
}

}  // namespace platform
