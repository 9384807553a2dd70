#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace print_cli {

/// Splits RFC 4180 CSV into rows of fields, fed a line at a time (each line without its LF), so
/// that the caller can name each row by the line it starts on. Quoted fields may hold the
/// delimiter, doubled quotes and line breaks; spaces belong to the field; lines end in LF or
/// CR LF. The delimiter is a comma unless another is given (';', a tab).
class CsvRows {
 public:
  explicit CsvRows(char delimiter = ',') : delimiter_(delimiter) {}

  enum class Outcome {
    kRow,        ///< The line ended a row: its fields are in fields().
    kBlankLine,  ///< The line holds no row.
    kRowGoesOn,  ///< A quoted field goes on to the next line.
    kMalformed,  ///< The bytes are not well-formed CSV; what is wrong is in malformed().
  };

  Outcome readLine(std::string_view line);
  /// At the end of the input: false for a quoted field that never ends.
  bool finish();

  /// The fields of the row that the last readLine() ended, valid until the next readLine() and
  /// as long as the bytes of that line.
  const std::vector<std::string_view>& fields() const { return fields_; }
  /// What the last kMalformed, or a false finish(), found wrong.
  std::string_view malformed() const { return malformed_; }

 private:
  // Where a field of a held row stands in `held_`.
  struct Span {
    std::size_t begin;
    std::size_t size;
  };

  void addField(const char* begin, const char* end);
  void hold();
  Outcome endRow();
  Outcome fail(std::string_view words);

  // The fields of the row being read: views into its line, until the row is held.
  std::vector<std::string_view> fields_;
  // A row whose fields cannot all be views into its line (a doubled quote, a quoted line
  // break) is copied into `held_` instead, its fields placed by `heldSpans_`; the space is
  // kept from row to row.
  std::string held_;
  std::vector<Span> heldSpans_;
  bool rowHeld_ = false;
  bool inQuotes_ = false;
  // Where the quoted field being read begins in `held_`, once its row is held.
  std::size_t heldQuotedBegin_ = 0;
  std::string_view malformed_;
  char delimiter_;
};

}  // namespace print_cli
