#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printer_port.h"

namespace printer {

/// The bytes of one label, the same for every label of a job, marked out in the pieces that
/// a cut label needs completed before the printer is back in step.
class LabelBytes {
 public:
  /// An escape command other than bit-image graphics, e.g. ESC "3" n.
  void addCommand(std::initializer_list<std::uint8_t> command);
  /// Text bytes followed by a line end.
  void addTextLine(std::string_view text);
  /// Room for a whole graphics line of `size` bytes, for the caller to fill: ESC "*" m nL nH,
  /// its data bytes and a line end.
  std::span<std::uint8_t> addGraphicsLine(std::size_t size);
  /// The last piece `times` more times.
  void repeatLastPiece(int times);
  /// Room for a label of `size` bytes in `pieces` pieces, so that it is built in one piece.
  void reserve(std::size_t size, std::size_t pieces);
  /// No bytes, with the memory kept for the next label.
  void clear();

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  /// What the printer still needs when a failure let only the first `taken` bytes of the
  /// label through: the rest of a cut command, the rest of a cut graphics line with its owed
  /// data as blank columns and a line end, or the line end of a cut text line.
  std::vector<std::uint8_t> completionAfter(std::size_t taken) const;
  /// The most bytes the printer can still take as a command's parameters or as dots after a
  /// cut anywhere from `from` to `to` bytes into the label.
  std::size_t mostOwedByACutBetween(std::size_t from, std::size_t to) const;

 private:
  enum class PieceKind { kCommand, kText, kGraphicsLine };

  // Room for `size` more bytes, for the caller to fill.
  std::uint8_t* grow(std::size_t size);

  struct Piece {
    PieceKind kind;
    std::size_t begin;
    std::size_t end;
  };

  // Grown without zeroing: every byte of a label is written once it has room.
  template <typename T>
  struct UnfilledAllocator : std::allocator<T> {
    template <typename Other>
    struct rebind {
      using other = UnfilledAllocator<Other>;
    };
    template <typename Element>
    void construct(Element* element) {
      ::new (static_cast<void*>(element)) Element;
    }
    template <typename Element, typename Value>
    void construct(Element* element, Value&& value) {
      ::new (static_cast<void*>(element)) Element(std::forward<Value>(value));
    }
  };

  std::vector<std::uint8_t, UnfilledAllocator<std::uint8_t>> bytes_;
  std::vector<Piece> pieces_;
};

/// A whole job: an opening command, `labelCount` times the label, a closing command.
struct PrintJob {
  std::vector<std::uint8_t> opening;
  LabelBytes label;
  int labelCount = 0;
  std::vector<std::uint8_t> closing;
  /// Each label's own last byte, in place of the last byte of `label`, where labels differ in
  /// it (the feed on to a stock's pitch that is not a whole number of the printer's units);
  /// empty where every label is `label`.
  std::vector<std::uint8_t> lastByteOfEachLabel{};
};

/// Where sending a job goes on after a cut: first the bytes that bring the printer back in
/// step, then the job's parts from `part` on: 0 is the opening, 1 to labelCount the labels
/// (the label counter), then the closing.
struct RetryPoint {
  std::vector<std::uint8_t> completion;
  int part = 0;
};

int closingPart(const PrintJob& job);
/// The most bytes the printer can still take as a command's parameters or as dots after a cut
/// anywhere in `job`.
std::size_t mostOwedByACutIn(const PrintJob& job);
/// What brings the printer back in step after a cut that owes at most `owed` bytes, wherever
/// it fell: as many blank bytes, which a bit image takes as empty columns, a command as its
/// parameters and a text line ignores, then a line end.
std::vector<std::uint8_t> completionOwing(std::size_t owed);
/// The blanks that `completion` still owes when it is blanks and a line end, as
/// `completionOwing` makes it (or a cut graphics line's data does), or the line end's last byte
/// alone; none for any other completion.
std::optional<std::size_t> blanksOwedBy(const std::vector<std::uint8_t>& completion);
/// The bytes of part `part`; a label's last byte is `lastByteOf` it.
std::span<const std::uint8_t> partBytes(const PrintJob& job, int part);
std::uint8_t lastByteOf(const PrintJob& job, int part);

/// Where to go on when the printer has the first `taken` bytes of what sending from
/// `retryPoint` sent: past the closing (`closingPart` + 1) when it has the whole job.
RetryPoint retryPointAfter(const PrintJob& job, const RetryPoint& retryPoint, std::uint64_t taken);

/// Where in the printer's stream the next byte sent lands: after what the far end has and what
/// a channel kept open still holds for it, or after what a channel that ended may have left it.
/// Gives up a channel whose far end has gone first, with the bytes it held.
std::uint64_t nextByteLandsAt(platform::PrinterPort& port);

inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kLineFeed = 10;

/// The ESC/P commands of a label: ESC "3" n, ESC "2", ESC "*" m nL nH and ESC "J" n.
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kLineSpacing = '3';
inline constexpr std::uint8_t kSixthInchSpacing = '2';
inline constexpr std::uint8_t kBitImage = '*';
/// ESC "J" n: feed the paper n units of ESC "3" n at once, without a line of its own.
inline constexpr std::uint8_t kPaperFeed = 'J';
inline constexpr std::size_t kGraphicsHeaderSize = 5;

/// Bytes handed to the printer in one write, except at the end of a job or of a step.
inline constexpr std::size_t kWriteSize = 64 * 1024;

}  // namespace printer
