#include "print_cli/message_sources.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "print_cli/csv_rows.h"

namespace print_cli {

namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// A line or CSV row longer than this is a fault, found without holding it whole: a message, its
// text line and its count take a few hundred bytes at most.
constexpr std::size_t kLongestLine = 64 * 1024;
// Message, text line, count.
constexpr std::size_t kMostCsvFields = 3;

class ArgumentMessages : public MessageSource {
 public:
  explicit ArgumentMessages(std::vector<std::string> messages) : messages_(std::move(messages)) {}

  std::optional<SourceItem> next() override {
    if (next_ == messages_.size())
      return std::nullopt;
    SourceItem item{.request = {.message = messages_[next_]},
                    .place = "message",
                    .number = next_ + 1,
                    .naming = SourceItem::Naming::kNumber};
    ++next_;
    return item;
  }

 private:
  std::vector<std::string> messages_;
  std::size_t next_ = 0;
};

class SerialMessages : public MessageSource {
 public:
  explicit SerialMessages(SerialRun run) : run_(std::move(run)) {}

  std::optional<SourceItem> next() override {
    if (next_ == run_.messageCount)
      return std::nullopt;
    return alikeMessage(next_++);
  }

  // The digits at the end are the only difference, and every check method and Code 39 take
  // any digit; the run keeps their width.
  std::optional<std::uint64_t> alikeMessageCount() const override { return run_.messageCount; }
  SourceItem alikeMessage(std::uint64_t index) const override {
    return {.request = {.message = run_.message(index)},
            .place = "--serial",
            .naming = SourceItem::Naming::kMessage};
  }

 private:
  SerialRun run_;
  std::uint64_t next_ = 0;
};

// The fault of a line or row longer than `kLongestLine`.
platform::Refusal faultOfTooLong(const char* what) {
  return {std::string("the ") + what + " is longer than " + std::to_string(kLongestLine) +
          " bytes, more than any message with its text line and count takes; reading stops there"};
}

// Spreadsheets and some editors begin a UTF-8 file with it; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// UTF-16's, in either byte order.
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// Reads whole lines, each without its line end, and counts them. A line longer than
// `kLongestLine` ends the reading: it is no list of messages, and may have no end at all.
// A byte order mark at the start of the input is left out.
class LineReader {
 public:
  explicit LineReader(InputFile& input) : input_(input) {}

  /// The next line; none at the end of the input.
  std::optional<std::string_view> next() {
    for (;;) {
      const std::size_t end = held_.find('\n', start_);
      if (end != std::string::npos) {
        std::string_view line(held_.data() + start_, end - start_);
        start_ = end + 1;
        return withoutByteOrderMark(line);
      }
      held_.erase(0, start_);
      start_ = 0;
      if (held_.size() > kLongestLine) {
        ++lineNumber_;
        tooLong_ = true;
        held_.clear();
      }
      if (tooLong_)
        return std::nullopt;
      const std::size_t before = held_.size();
      held_.resize(before + kReadSize);
      const std::size_t count = input_.read(held_.data() + before, kReadSize);
      held_.resize(before + count);
      if (count == 0) {
        if (held_.empty())
          return std::nullopt;
        // The last line need not end in a line feed.
        start_ = held_.size();
        return withoutByteOrderMark(held_);
      }
    }
  }

  std::uint64_t lineNumber() const { return lineNumber_; }
  const std::string& name() const { return input_.name(); }
  /// The fault of a line too long to read, once one was met: the reading ended at it.
  std::optional<platform::Refusal> tooLongFault() const {
    if (!tooLong_)
      return std::nullopt;
    return faultOfTooLong("line");
  }

 private:
  // The line just read, counted.
  std::string_view withoutByteOrderMark(std::string_view line) {
    if (++lineNumber_ == 1 && line.starts_with(kByteOrderMark))
      line.remove_prefix(kByteOrderMark.size());
    return line;
  }

  InputFile& input_;
  std::string held_;
  std::size_t start_ = 0;
  std::uint64_t lineNumber_ = 0;
  bool tooLong_ = false;
};

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

class LineMessages : public MessageSource {
 public:
  explicit LineMessages(std::unique_ptr<InputFile> input)
      : input_(std::move(input)), lines_(*input_) {}

  std::optional<std::string> notUtf8Hint() const override { return input_->notUtf8Hint(); }

  // A blank line, as most exported lists end with, holds no message, as in a CSV.
  std::optional<SourceItem> next() override {
    for (;;) {
      std::optional<std::string_view> line = lines_.next();
      if (input_->failure())
        return failureItem();
      if (!line)
        return tooLongItem();
      const std::string_view message = withoutCarriageReturn(*line);
      if (message.empty())
        continue;
      return SourceItem{.request = {.message = std::string(message)},
                        .place = lines_.name(),
                        .number = lines_.lineNumber()};
    }
  }

 private:
  std::optional<SourceItem> failureItem() {
    if (failureReported_)
      return std::nullopt;
    failureReported_ = true;
    return SourceItem{.fault = input_->failure(), .place = lines_.name()};
  }

  std::optional<SourceItem> tooLongItem() {
    if (failureReported_ || !lines_.tooLongFault())
      return std::nullopt;
    failureReported_ = true;
    return SourceItem{
        .fault = lines_.tooLongFault(), .place = lines_.name(), .number = lines_.lineNumber()};
  }

  std::unique_ptr<InputFile> input_;
  LineReader lines_;
  bool failureReported_ = false;
};

// The delimiter as messages name it, and as --delimiter takes it.
std::string delimiterName(char delimiter) {
  return delimiter == '\t' ? std::string("tab") : "'" + std::string(1, delimiter) + "'";
}

// A header's name as a column option matches it: blanks around it and case forgiven.
std::string columnKey(std::string_view name) {
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return "";
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// RFC 4180 CSV, read a line at a time so that each row and each fault can be given the line it
// starts on.
class CsvMessages : public MessageSource {
 public:
  CsvMessages(std::unique_ptr<InputFile> input, CsvLayout layout)
      : input_(std::move(input)),
        lines_(*input_),
        layout_(std::move(layout)),
        rows_(layout_.delimiter) {
    picked_ = layout_.messageColumn || layout_.textColumn || layout_.countColumn;
  }

  std::optional<std::string> notUtf8Hint() const override { return input_->notUtf8Hint(); }

  std::optional<SourceItem> next() override {
    while (!ended_) {
      std::optional<std::string_view> line = lines_.next();
      if (input_->failure()) {
        ended_ = true;
        return SourceItem{.fault = input_->failure(), .place = lines_.name()};
      }
      if (std::optional<platform::Refusal> tooLong = lines_.tooLongFault()) {
        ended_ = true;
        return SourceItem{
            .fault = std::move(tooLong), .place = lines_.name(), .number = lines_.lineNumber()};
      }
      if (!line) {
        ended_ = true;
        if (!rows_.finish())
          return malformedItem(rowLine_, {});
        return std::nullopt;
      }
      if (rowLine_ == 0) {
        rowLine_ = lines_.lineNumber();
        rowStartsQuoted_ = line->starts_with('"');
      }
      // A quoted field with line breaks in it makes a row of many lines, held while it is read.
      rowBytes_ += line->size() + 1;
      if (rowBytes_ > kLongestLine) {
        ended_ = true;
        return SourceItem{
            .fault = faultOfTooLong("row"), .place = lines_.name(), .number = rowLine_};
      }
      switch (rows_.readLine(*line)) {
        case CsvRows::Outcome::kRowGoesOn:
          break;
        case CsvRows::Outcome::kBlankLine:
          startRow();
          break;
        case CsvRows::Outcome::kMalformed:
          ended_ = true;
          return malformedItem(lines_.lineNumber(), *line);
        case CsvRows::Outcome::kRow:
          const std::uint64_t rowLine = rowLine_;
          startRow();
          if (rowsSeen_++ == 0 && layout_.header) {
            if (std::optional<platform::Refusal> fault = findColumns()) {
              ended_ = true;
              return SourceItem{
                  .fault = std::move(fault), .place = lines_.name(), .number = rowLine};
            }
            break;
          }
          return rowItem(rowLine);
      }
    }
    return std::nullopt;
  }

 private:
  // Where each picked column stands in a row, from 0; none for a column not picked.
  struct ColumnIndexes {
    std::optional<std::size_t> message;
    std::optional<std::size_t> text;
    std::optional<std::size_t> count;
  };

  void startRow() {
    rowLine_ = 0;
    rowBytes_ = 0;
  }

  // Finds the picked columns in the header row that rows_ just read; the fault of a name it
  // does not hold, or holds twice.
  std::optional<platform::Refusal> findColumns() {
    const std::vector<std::string_view>& names = rows_.fields();
    auto find = [&](const std::optional<CsvColumn>& column,
                    std::optional<std::size_t>& index) -> std::optional<platform::Refusal> {
      if (!column || column->name.empty())
        return std::nullopt;
      const std::string key = columnKey(column->name);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (columnKey(names[i]) != key)
          continue;
        if (index)
          return platform::Refusal{column->given +
                                   ": the header names two columns so; give its number"};
        index = i;
      }
      if (!index && names.size() == 1 && !rowStartsQuoted_) {
        if (std::optional<platform::Refusal> fault = otherDelimiterFault("the header", names[0]))
          return platform::Refusal{column->given + ": " + fault->words};
      }
      if (!index)
        return platform::Refusal{column->given + ": the header names no such column; it has " +
                                 headerWords(names)};
      return std::nullopt;
    };
    if (std::optional<platform::Refusal> fault = find(layout_.messageColumn, indexes_.message))
      return fault;
    if (std::optional<platform::Refusal> fault = find(layout_.textColumn, indexes_.text))
      return fault;
    return find(layout_.countColumn, indexes_.count);
  }

  std::string headerWords(const std::vector<std::string_view>& names) const {
    std::string words;
    for (std::size_t i = 0; i < names.size(); ++i) {
      words += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
      words += "'" + std::string(names[i]) + "'";
    }
    return words;
  }

  // Where a column given by its number stands; one given by name was found in the header.
  static void placeByNumber(const std::optional<CsvColumn>& column,
                            std::optional<std::size_t>& index) {
    if (column && column->number > 0)
      index = column->number - 1;
  }

  // Made in place rather than moved, since this is done for every row.
  std::optional<SourceItem> rowItem(std::uint64_t rowLine) {
    std::optional<SourceItem> item(std::in_place);
    item->place = lines_.name();
    item->number = rowLine;
    const std::vector<std::string_view>& fields = rows_.fields();
    if (fields.size() == 1 && !rowStartsQuoted_) {
      if (std::optional<platform::Refusal> fault = otherDelimiterFault("the row", fields[0])) {
        item->fault = std::move(fault);
        return item;
      }
    }
    if (!picked_ && fields.size() > kMostCsvFields) {
      item->fault =
          platform::Refusal{"the row has " + std::to_string(fields.size()) +
                            " fields; a row is a message, then a text line and a count if wanted "
                            "(--message-column, --text-column and --count-column pick others)"};
      return item;
    }
    if (!picked_) {
      indexes_ = {0, 1, 2};
    } else if (!placed_) {
      placeByNumber(layout_.messageColumn, indexes_.message);
      placeByNumber(layout_.textColumn, indexes_.text);
      placeByNumber(layout_.countColumn, indexes_.count);
      if (!indexes_.message)
        indexes_.message = 0;
      placed_ = true;
    }
    if (picked_ && *indexes_.message >= fields.size()) {
      item->fault =
          platform::Refusal{"the row has " + std::to_string(fields.size()) +
                            (fields.size() == 1 ? " field" : " fields") + ", none in column " +
                            std::to_string(*indexes_.message + 1) + " for the message"};
      return item;
    }
    auto field = [&](const std::optional<std::size_t>& index) -> std::string_view {
      return index && *index < fields.size() ? fields[*index] : std::string_view();
    };
    item->request.message = field(indexes_.message);
    if (const std::string_view text = field(indexes_.text); !text.empty())
      item->request.textLine.emplace(text);
    if (const std::string_view count = field(indexes_.count); !count.empty())
      item->request.labelCount.emplace(count);
    return item;
  }

  static constexpr std::array kUsualDelimiters = {',', ';', '\t', '|'};

  std::string otherDelimiterWords(char usual) const {
    return ": is that the file's delimiter? Give --delimiter " + delimiterName(usual) +
           " (the delimiter now is " + delimiterName(layout_.delimiter) + ")";
  }

  // A row (or header) of one unquoted field that holds another usual delimiter is most likely a
  // row of a file written with that one.
  std::optional<platform::Refusal> otherDelimiterFault(std::string_view subject,
                                                       std::string_view field) const {
    for (char usual : kUsualDelimiters) {
      if (usual != layout_.delimiter && field.find(usual) != std::string_view::npos)
        return platform::Refusal{std::string(subject) + " is one field that holds " +
                                 delimiterName(usual) + otherDelimiterWords(usual)};
    }
    return std::nullopt;
  }

  // A quote beside another usual delimiter, as in 4711;"Dowel; 8 mm";2 read with commas, is
  // most likely a quoted field of a file written with that one, not a fault of its quoting.
  SourceItem malformedItem(std::uint64_t line, std::string_view text) const {
    for (char usual : kUsualDelimiters) {
      const std::string before{usual, '"'};
      const std::string after{'"', usual};
      if (usual != layout_.delimiter && (text.find(before) != std::string_view::npos ||
                                         text.find(after) != std::string_view::npos))
        return SourceItem{
            .fault = platform::Refusal{"not well-formed CSV: a quote beside " +
                                       delimiterName(usual) + otherDelimiterWords(usual)},
            .place = lines_.name(),
            .number = line};
    }
    return SourceItem{
        .fault = platform::Refusal{"not well-formed CSV: " + std::string(rows_.malformed())},
        .place = lines_.name(),
        .number = line};
  }

  std::unique_ptr<InputFile> input_;
  LineReader lines_;
  CsvLayout layout_;
  CsvRows rows_;
  bool rowStartsQuoted_ = false;
  bool picked_ = false;
  bool placed_ = false;
  ColumnIndexes indexes_;
  std::uint64_t rowLine_ = 0;
  std::size_t rowBytes_ = 0;
  std::uint64_t rowsSeen_ = 0;
  bool ended_ = false;
};

}  // namespace

std::string SourceItem::origin() const {
  std::string words(place);
  switch (naming) {
    case Naming::kLine:
      if (number > 0)
        words += ":" + std::to_string(number);
      break;
    case Naming::kNumber:
      words += " " + std::to_string(number);
      break;
    case Naming::kMessage:
      words += " " + request.message;
      break;
  }
  return words;
}

std::unique_ptr<MessageSource> argumentMessages(std::vector<std::string> messages) {
  return std::make_unique<ArgumentMessages>(std::move(messages));
}

std::unique_ptr<MessageSource> serialMessages(SerialRun run) {
  return std::make_unique<SerialMessages>(std::move(run));
}

std::unique_ptr<MessageSource> lineMessages(std::unique_ptr<InputFile> input) {
  return std::make_unique<LineMessages>(std::move(input));
}

std::unique_ptr<MessageSource> csvMessages(std::unique_ptr<InputFile> input, CsvLayout layout) {
  return std::make_unique<CsvMessages>(std::move(input), std::move(layout));
}

InputFile::InputFile(std::FILE* input, std::string name, std::unique_ptr<ToUtf8> toUtf8)
    : input_(input), name_(std::move(name)), toUtf8_(std::move(toUtf8)) {}

InputFile::~InputFile() {
  if (input_ != stdin)
    std::fclose(input_);
}

platform::Refusable<std::unique_ptr<InputFile>> InputFile::open(const std::string& path,
                                                                const std::string& encoding) {
  std::unique_ptr<ToUtf8> toUtf8;
  if (!encoding.empty()) {
    toUtf8 = ToUtf8::from(encoding);
    if (!toUtf8)
      return platform::Refusal{"no character encoding is called '" + encoding + "'"};
  }
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  std::FILE* input = standardInput ? stdin : std::fopen(path.c_str(), "rb");
  if (input == nullptr)
    return platform::Refusal{"cannot open " + name + ": " + std::strerror(errno)};
  return std::make_unique<InputFile>(input, name, std::move(toUtf8));
}

std::size_t InputFile::read(char* buffer, std::size_t size) {
  if (!startLookedAt_)
    lookAtStart();
  if (!toUtf8_) {
    if (convertedRead_ == converted_.size())
      return readBytes(buffer, size);
    // What the look at the start read comes first.
    const std::size_t count = std::min(size, converted_.size() - convertedRead_);
    std::memcpy(buffer, converted_.data() + convertedRead_, count);
    convertedRead_ += count;
    return count;
  }
  while (convertedRead_ == converted_.size() && !failure_) {
    converted_.clear();
    convertedRead_ = 0;
    char bytes[64 << 10];
    const std::size_t count = readBytes(bytes, sizeof bytes);
    std::optional<platform::Refusal> fault =
        count > 0 ? toUtf8_->convert(std::string_view(bytes, count), converted_)
                  : toUtf8_->finish();
    if (fault)
      failure_ = std::move(fault);
    if (count == 0)
      break;
  }
  const std::size_t count = std::min(size, converted_.size() - convertedRead_);
  std::memcpy(buffer, converted_.data() + convertedRead_, count);
  convertedRead_ += count;
  return count;
}

void InputFile::lookAtStart() {
  startLookedAt_ = true;
  if (toUtf8_)
    return;
  char start[2];
  const std::string_view bytes(start, readBytes(start, sizeof start));
  // A file that begins with UTF-16's byte order mark, as a spreadsheet's "Unicode text" does,
  // names its encoding itself; in UTF-8 those bytes are no character at all.
  if (bytes == kUtf16LittleEndianMark || bytes == kUtf16BigEndianMark) {
    toUtf8_ = ToUtf8::from("UTF-16");
    if (toUtf8_) {
      if (std::optional<platform::Refusal> fault = toUtf8_->convert(bytes, converted_))
        failure_ = std::move(fault);
      return;
    }
  }
  converted_.assign(bytes);
}

std::optional<std::string> InputFile::notUtf8Hint() const {
  if (toUtf8_)
    return std::nullopt;
  return name_ +
         " is read as UTF-8: if it was saved in another encoding, name it with "
         "--encoding (a spreadsheet's plain CSV is often windows-1252)";
}

std::size_t InputFile::readBytes(char* buffer, std::size_t size) {
  if (failure_)
    return 0;
  const std::size_t count = std::fread(buffer, 1, size, input_);
  if (count < size && std::ferror(input_)) {
    failure_ = platform::Refusal{"cannot read " + name_ + ": " + std::strerror(errno)};
    return 0;
  }
  return count;
}

}  // namespace print_cli
