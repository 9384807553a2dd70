#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace preview {

/// What can be wrong with a stream. Each kind is reported once, with how often it occurred
/// and where it first did.
enum class WarningKind {
  kUnknownCommand,
  kUnknownControlByte,
  kUnknownGraphicsMode,
  kCutGraphicsLine,
  kCutCommand,
  kBeyondRightEdge,
  kLabelTooLong,
  kTooManyColumns,
  kTooManyCharacters,
  kTooManyGraphicsLines,
  kTooManyTextRuns,
  kTooManyDotRuns,
  kBlankLabel,
  kIncompleteLabel,
  kPinsOverridden,
  kFeedReadAsTwentyFourPin,
};
inline constexpr std::size_t kWarningKindCount = 16;

class Warnings {
 public:
  /// Counts one occurrence at byte `offset`; the detail of the first one is kept.
  void add(WarningKind kind, std::uint64_t offset, const std::string& detail);

  std::uint64_t count(WarningKind kind) const { return entries_[index(kind)].count; }
  std::uint64_t firstOffset(WarningKind kind) const { return entries_[index(kind)].offset; }
  const std::string& firstDetail(WarningKind kind) const { return entries_[index(kind)].detail; }
  bool empty() const;
  /// One line per kind that occurred, e.g. "unknown command ESC 64 at byte offset 17
  /// (3 in all)".
  std::vector<std::string> lines() const;

 private:
  struct Entry {
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::string detail;
  };
  static std::size_t index(WarningKind kind) { return static_cast<std::size_t>(kind); }
  std::array<Entry, kWarningKindCount> entries_{};
};

}  // namespace preview
