/*
 * Tallies stream problems by kind in a fixed array indexed by the enum's value, so lines() reports
 * them in enum order, whatever order they were met in.
 */
#include "preview/warnings.h"

#include <algorithm>

namespace preview {

void Warnings::add(WarningKind kind, std::uint64_t offset, const std::string& detail) {
  Entry& entry = entries_[index(kind)];
  // Byte 0 is a valid offset, so the count, not the offset, tells whether this is the first
  // occurrence.
  if (entry.count == 0) {
    entry.offset = offset;
    entry.detail = detail;
  }
  ++entry.count;
}

bool Warnings::empty() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& entry) { return entry.count == 0; });
}

std::vector<std::string> Warnings::lines() const {
  std::vector<std::string> result;
  for (const Entry& entry : entries_) {
    if (entry.count == 0) {
      continue;
    }
    std::string line = entry.detail + " at byte offset " + std::to_string(entry.offset);
    if (entry.count > 1) {
      line += " (" + std::to_string(entry.count) + " in all)";
    }
    result.push_back(line);
  }
  return result;
}

}  // namespace preview
