/*
 * Splits CSV into rows, one line per readLine() call, keeping in the object whatever a quoted
 * field carries over to the next line. A row begins as views into the caller's line; once a
 * doubled quote or a line break inside quotes rules that out, hold() moves it into a buffer and
 * endRow() makes the views from there. finish() has to follow the last line, as a quote still open
 * shows only then.
 */
#include "print_cli/csv_rows.h"

#include <algorithm>
#include <cstring>

namespace print_cli {

namespace {

constexpr std::string_view kQuoteOutOfPlace =
    "a quote out of place (a field with quotes, commas or line breaks is quoted whole, and a "
    "quote inside it doubled)";
constexpr std::string_view kLoneCarriageReturn =
    "a carriage return without a line feed (a line ends in LF or CR LF, and a field that holds "
    "a line break is quoted whole)";
constexpr std::string_view kQuotedFieldNeverEnds = "a quoted field that never ends";

// Gives `end` when there is no quote. The early return keeps memchr from being handed the null
// pointer an empty view may have.
const char* nextQuote(const char* from, const char* end) {
  if (from == end)
    return end;
  const void* quote = std::memchr(from, '"', static_cast<std::size_t>(end - from));
  return quote != nullptr ? static_cast<const char*>(quote) : end;
}

// Where an unquoted field stops: at its delimiter, at a quote or carriage return, or at `end`.
const char* unquotedFieldStop(const char* from, const char* end, char delimiter) {
  return std::find_if(from, end, [delimiter](char byte) {
    return byte == delimiter || byte == '"' || byte == '\r';
  });
}

// The caller has taken off the LF, so a carriage return belongs to the line end only as the last
// byte.
bool endsLine(const char* at, const char* end) {
  return at == end || (*at == '\r' && at + 1 == end);
}

}  // namespace

CsvRows::Outcome CsvRows::readLine(std::string_view line) {
  const char* cursor = line.data();
  const char* const end = cursor + line.size();
  // Inside quotes the row goes on: its fields must be kept, and an empty line is a line break of
  // the field, not a blank line.
  if (!inQuotes_) {
    if (endsLine(cursor, end))
      return Outcome::kBlankLine;
    fields_.clear();
    rowHeld_ = false;
  }
  for (;;) {
    if (!inQuotes_) {
      // After a delimiter that ends the line, `cursor` is at `end` and an empty field is still
      // due: "A," gives A and an empty field.
      if (cursor == end || *cursor != '"') {
        const char* stop = unquotedFieldStop(cursor, end, delimiter_);
        if (stop != end && *stop == '"')
          return fail(kQuoteOutOfPlace);
        if (stop != end && *stop == '\r' && stop + 1 != end)
          return fail(kLoneCarriageReturn);
        addField(cursor, stop);
        if (endsLine(stop, end))
          return endRow();
        cursor = stop + 1;
        continue;
      }
      inQuotes_ = true;
      ++cursor;
      heldQuotedBegin_ = held_.size();
    }
    const char* quote = nextQuote(cursor, end);
    if (quote == end) {
      hold();
      held_.append(cursor, end);
      // Puts back the LF the caller took off; a CR before it is still in the line and so stays in
      // the field.
      held_ += '\n';
      return Outcome::kRowGoesOn;
    }
    // Keeps the first quote of the pair and skips the second: from "say ""hi""" come say ", then
    // hi", and the last quote closes the field.
    if (quote + 1 != end && quote[1] == '"') {
      hold();
      held_.append(cursor, quote + 1);
      cursor = quote + 2;
      continue;
    }
    // In a row not held, the field lies unbroken in this line and a view of it will do.
    if (rowHeld_) {
      held_.append(cursor, quote);
      heldSpans_.push_back({heldQuotedBegin_, held_.size() - heldQuotedBegin_});
    } else {
      addField(cursor, quote);
    }
    inQuotes_ = false;
    cursor = quote + 1;
    if (endsLine(cursor, end))
      return endRow();
    if (*cursor != delimiter_)
      return fail(*cursor == '\r' ? kLoneCarriageReturn : kQuoteOutOfPlace);
    ++cursor;
  }
}

bool CsvRows::finish() {
  if (!inQuotes_)
    return true;
  fail(kQuotedFieldNeverEnds);
  return false;
}

void CsvRows::addField(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (!rowHeld_) {
    fields_.emplace_back(begin, size);
    return;
  }
  // Offsets, not pointers, because `held_` may move as it grows.
  heldSpans_.push_back({held_.size(), size});
  held_.append(begin, size);
}

// From here on the row is copied into `held_`: the fields read so far, then the quoted field
// being read, which has no bytes yet (a row is held before any byte of a quoted field is left
// out or runs past its line).
void CsvRows::hold() {
  // A later doubled quote or line break in the same row must not wipe what is already held.
  if (rowHeld_)
    return;
  held_.clear();
  heldSpans_.clear();
  for (std::string_view field : fields_) {
    heldSpans_.push_back({held_.size(), field.size()});
    held_.append(field);
  }
  heldQuotedBegin_ = held_.size();
  rowHeld_ = true;
}

CsvRows::Outcome CsvRows::endRow() {
  if (rowHeld_) {
    // These views may point into an earlier line whose bytes are gone; `held_` no longer grows for
    // this row, so views into it hold.
    fields_.clear();
    for (const Span& span : heldSpans_)
      fields_.emplace_back(held_.data() + span.begin, span.size);
  }
  return Outcome::kRow;
}

CsvRows::Outcome CsvRows::fail(std::string_view words) {
  malformed_ = words;
  // Leaves the quoted field, so that a next line would start a new row.
  inQuotes_ = false;
  return Outcome::kMalformed;
}

}  // namespace print_cli
