#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/refusal.h"
#include "print_cli/input_encoding.h"
#include "print_cli/label_check.h"
#include "print_cli/serial_run.h"

namespace print_cli {

/// One message of a source, with where it stands there, or the fault of the source itself at
/// that place (a row that is not well-formed CSV).
struct SourceItem {
  /// How `origin` names the place: "labels.csv:17", "message 3", "--serial ABC0001".
  enum class Naming { kLine, kNumber, kMessage };

  LabelRequest request{};
  std::optional<platform::Refusal> fault{};
  /// A file's name, a word, or an option; the line or the number after it, if any. Made into
  /// words only for a fault, since most items have none.
  std::string_view place{};
  std::uint64_t number = 0;
  Naming naming = Naming::kLine;

  std::string origin() const;
};

/// Where the messages of a run come from. A run reads its source once, as a stream, never
/// holding it whole: the check keeps what it took, or takes again the few messages that
/// sources whose messages are alike give by their number.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  /// The next message; none at the end.
  virtual std::optional<SourceItem> next() = 0;

  /// How many messages there are, where they differ only in characters that every check
  /// takes, so that each message checks as the first does; none where they may not.
  virtual std::optional<std::uint64_t> alikeMessageCount() const { return std::nullopt; }
  /// The message at `index`, where the messages are alike.
  virtual SourceItem alikeMessage(std::uint64_t) const { return {}; }
  /// What to say once of messages whose bytes are not UTF-8: how to read a file saved in
  /// another encoding; none for messages that are not a file's.
  virtual std::optional<std::string> notUtf8Hint() const { return std::nullopt; }
};

/// The messages given on the command line.
std::unique_ptr<MessageSource> argumentMessages(std::vector<std::string> messages);

/// The messages of a serial run, which are alike: they differ only in their digits.
std::unique_ptr<MessageSource> serialMessages(SerialRun run);

/// An input file, or standard input for "-", read once from start to end.
class InputFile {
 public:
  InputFile(std::FILE* input, std::string name, std::unique_ptr<ToUtf8> toUtf8 = nullptr);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// Opens `path` ("-": standard input), or refuses it when it cannot be opened; its bytes are
  /// read as UTF-8, or turned into UTF-8 from `encoding` when one is named, or from UTF-16
  /// when none is and the file begins with UTF-16's byte order mark.
  static platform::Refusable<std::unique_ptr<InputFile>> open(const std::string& path,
                                                              const std::string& encoding = {});

  /// The next bytes of UTF-8, up to `size`; 0 at the end. A read failure, or bytes that are
  /// not of the file's encoding, are reported as a fault of the source by `failure`.
  std::size_t read(char* buffer, std::size_t size);
  const std::string& name() const { return name_; }
  const std::optional<platform::Refusal>& failure() const { return failure_; }
  /// `MessageSource::notUtf8Hint` of a file read as UTF-8; none of one read in its encoding.
  std::optional<std::string> notUtf8Hint() const;

 private:
  std::size_t readBytes(char* buffer, std::size_t size);
  /// Reads the first bytes, to take a file that begins with UTF-16's byte order mark as
  /// UTF-16; they are read again as the file's first.
  void lookAtStart();

  std::FILE* input_;
  std::string name_;
  std::unique_ptr<ToUtf8> toUtf8_;
  bool startLookedAt_ = false;
  // Of a file in another encoding: what was turned into UTF-8 and is not read yet; of one read
  // as UTF-8, the bytes the look at its start took.
  std::string converted_;
  std::size_t convertedRead_ = 0;
  std::optional<platform::Refusal> failure_;
};

/// One message a line (LF or CR LF ends a line).
std::unique_ptr<MessageSource> lineMessages(std::unique_ptr<InputFile> input);

/// A column of a CSV: by its name in the header row, or by its number from 1.
struct CsvColumn {
  std::string name{};
  std::size_t number = 0;
  /// As the option gave it, for a fault: "--message-column sku".
  std::string given{};
};

/// How a CSV holds its messages.
struct CsvLayout {
  char delimiter = ',';
  /// The first row names the columns: it holds no message.
  bool header = false;
  /// The columns of the message, the text line and the count. With none of them picked, a row
  /// is the message, then a text line and a count if wanted; with one picked, the message is
  /// in the first column unless it is picked too, and the other columns are left out.
  std::optional<CsvColumn> messageColumn{};
  std::optional<CsvColumn> textColumn{};
  std::optional<CsvColumn> countColumn{};
};

/// RFC 4180 CSV, a message a row, laid out as `layout` says. A row of one unquoted field that
/// holds one of the usual delimiters other than the file's is refused for its delimiter, since
/// the words would otherwise blame the message.
std::unique_ptr<MessageSource> csvMessages(std::unique_ptr<InputFile> input, CsvLayout layout);

}  // namespace print_cli
