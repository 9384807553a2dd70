#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "preview/page_model.h"
#include "preview/warnings.h"

namespace preview {

/// Reads a printer stream as an ESC/P printer does (ESC "3" n, ESC "2", ESC "*" m nL nH,
/// CR, LF, printable bytes as text) and hands on one label at a time, so that a stream of
/// any length takes the memory of two labels.
///
/// Label boundaries: a bar-code label begins at each ESC "3" 28 and a job ends at ESC "2".
/// Outside bar-code labels (text-only jobs, or a stream without them) six line feeds make a
/// label. A bar-code label cut short by a printer failure, and sent again whole, keeps the
/// height of its job's labels and is marked incomplete.
class StreamReader {
 public:
  struct Options {
    /// The printer kind for labels whose stream does not tell it.
    std::optional<PinKind> pins;
  };
  using LabelSink = std::function<void(Label&&)>;

  StreamReader(Options options, LabelSink sink);

  /// Reads the next bytes of the stream; labels completed by them go to the sink.
  void feed(std::span<const std::uint8_t> bytes);
  /// Ends the stream: what is left is drawn as far as it goes.
  void finish();

  const Warnings& warnings() const { return warnings_; }
  std::uint64_t labelCount() const { return labelsEmitted_; }
  /// After finish: the stream ended inside a label, not between two or after its job.
  bool endedInsideLabel() const { return endedInsideLabel_; }

  /// A label may grow to 22 inches (the longest page ESC/P knows) either way, and hold this
  /// much; the rest is dropped with a warning. The largest label bclbl prints (49 characters
  /// at size 5 on 24 pins) holds about 20,000 columns, 8 graphics lines and 2,000 runs of
  /// dots, so that these bounds never touch a real label and keep one in a few MiB.
  static constexpr std::int64_t kMaxLabelExtent = 22 * kTicksPerInch;
  static constexpr std::size_t kMaxColumnsPerLabel = std::size_t{1} << 18;
  static constexpr std::size_t kMaxCharactersPerLabel = std::size_t{1} << 16;
  static constexpr std::size_t kMaxGraphicsLinesPerLabel = std::size_t{1} << 12;
  static constexpr std::size_t kMaxTextRunsPerLabel = std::size_t{1} << 12;
  /// A run of dots is a stretch of set pins in a column unlike the one before it: each is
  /// one shape for the renderer.
  static constexpr std::size_t kMaxDotRunsPerLabel = std::size_t{1} << 14;

 private:
  static constexpr std::int64_t kSixthOfAnInch = kTicksPerInch / 6;
  /// Outside bar-code jobs, this many line feeds make a label.
  static constexpr std::uint64_t kLinesPerTextLabel = 6;

  /// A vertical position before the printer kind is known: ESC "3" units plus sixths of an
  /// inch (ESC "2").
  struct Depth {
    std::int64_t units = 0;
    std::int64_t sixths = 0;
  };
  struct RawGraphics {
    std::int64_t left = 0;
    Depth top;
    const GraphicsMode* mode = nullptr;
    std::vector<std::uint32_t> columns;
  };
  struct RawText {
    std::int64_t left = 0;
    Depth top;
    std::string codePage437;
  };
  struct RawLabel {
    bool barCode = false;
    std::uint64_t job = 0;
    Depth advance;
    /// Of `advance`, what ESC "J" n fed on to the stock's pitch after the label's lines; it may
    /// differ by a unit from label to label.
    std::int64_t fedUnits = 0;
    std::uint64_t lineFeeds = 0;
    std::optional<PinKind> ownKind;
    bool cut = false;
    bool endedInside = false;
    std::uint64_t firstByte = 0;
    std::uint64_t endByte = 0;
    std::size_t storedColumns = 0;
    std::size_t storedCharacters = 0;
    std::size_t storedDotRuns = 0;
    std::vector<RawGraphics> graphics;
    std::vector<RawText> text;

    bool empty() const { return graphics.empty() && text.empty() && lineFeeds == 0; }
  };
  enum class State {
    kText,
    kEscape,
    kLineSpacing,
    kPaperFeed,
    kGraphicsMode,
    kCountLow,
    kCountHigh,
    kData
  };

  void readByte(std::uint8_t byte);
  void readTextByte(std::uint8_t byte);
  void printCharacter(std::uint8_t byte);
  void readEscapeByte(std::uint8_t byte);
  void beginGraphics(std::uint64_t columns);
  void skipGraphicsData(std::uint64_t bytes);
  bool dropsColumn(std::int64_t left, std::int64_t pitch);
  void readDataByte(std::uint8_t byte);
  /// Whole columns of a graphics line from the start of `bytes`, each as `readDataByte` takes
  /// its bytes; how many bytes it took.
  std::size_t readColumns(std::span<const std::uint8_t> bytes);
  void endColumn();
  void lineFeed();
  /// ESC "J" n: paper fed at once, on to the pitch of the stock.
  void feedPaper(std::uint8_t units);
  static bool isPageLong(const Depth& depth);
  /// Ends the label being read after the byte read now, which made it longer than a page.
  void splitLongLabel(std::uint64_t commandOffset);
  void closeLabel(std::uint64_t endByte);
  void openLabel(bool barCode, std::uint64_t firstByte);
  void emit(RawLabel& raw, const RawLabel* next);
  Label resolve(RawLabel&& raw, PinKind kind) const;
  std::int64_t heightOf(const RawLabel& raw, PinKind kind) const;
  /// Of `heightOf`, what the paper feeds after the label's lines fed.
  static std::int64_t fedOf(const RawLabel& raw, PinKind kind);

  Options options_;
  LabelSink sink_;
  Warnings warnings_;

  State state_ = State::kText;
  std::uint64_t offset_ = 0;
  std::uint64_t commandOffset_ = 0;
  int modeNumber_ = 0;
  std::uint8_t countLow_ = 0;
  const GraphicsMode* mode_ = nullptr;
  std::uint64_t dataLeft_ = 0;
  std::uint64_t lineColumns_ = 0;
  std::uint64_t columnsLeft_ = 0;
  int bytesPerColumn_ = 1;
  std::int64_t columnPitch_ = 0;
  int bytesInColumn_ = 0;
  std::uint32_t column_ = 0;
  RawGraphics* line_ = nullptr;
  bool lineDropped_ = false;
  bool textDropped_ = false;

  bool spacingInUnits_ = false;
  std::int64_t spacingUnits_ = 0;
  std::int64_t headLeft_ = 0;
  std::uint64_t job_ = 0;
  RawLabel current_;
  std::optional<RawLabel> pending_;
  struct Emitted {
    bool barCode = false;
    std::uint64_t job = 0;
    PinKind kind = PinKind::kTwentyFourPin;
    std::int64_t linesHeight = 0;
    std::int64_t fed = 0;
  };
  std::optional<Emitted> previous_;
  std::uint64_t labelsEmitted_ = 0;
  bool endedInsideLabel_ = false;
};

}  // namespace preview
