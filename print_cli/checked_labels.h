#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/refusal.h"
#include "print_cli/label_check.h"

namespace print_cli {

/// The checked labels of a run, kept so that printing need not read and check the source
/// again: in memory while they are few, then in an unnamed temporary file. A label comes back
/// without its element sequence, which the print pass builds from its message.
class CheckedLabels {
 public:
  static constexpr std::size_t kMostHeldBytes = 256 * 1024;

  explicit CheckedLabels(std::size_t mostHeldBytes = kMostHeldBytes);
  ~CheckedLabels();
  CheckedLabels(const CheckedLabels&) = delete;
  CheckedLabels& operator=(const CheckedLabels&) = delete;

  /// Keeps `label`; refused when the temporary file cannot take it.
  std::optional<platform::Refusal> add(const CheckedLabel& label);
  /// Back to the first label kept; refused when the file cannot be read.
  std::optional<platform::Refusal> rewind();
  /// The next label kept, with its element sequence left empty; false at the end of them, or
  /// with `failure` set when the file cannot be read.
  bool next(CheckedLabel& label);
  const std::optional<platform::Refusal>& failure() const { return failure_; }

 private:
  std::optional<platform::Refusal> writeHeld();
  bool fill(std::size_t wanted);

  std::size_t mostHeldBytes_;
  std::FILE* file_ = nullptr;
  // What is to be written, or what was read and not yet taken.
  std::string held_;
  std::size_t taken_ = 0;
  bool reading_ = false;
  std::optional<platform::Refusal> failure_;
};

}  // namespace print_cli
