#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lpt1 {

using Clock = std::chrono::steady_clock;
using KeepUp = std::function<void()>;

/// How long the far end may take no byte before the byte being sent fails with a time-out.
inline constexpr std::chrono::milliseconds kPrinterTimeout{10'000};

/// A time-out as the failures name it: "10 seconds", "300 ms".
std::string describeTimeout(std::chrono::milliseconds timeout);

/// Why a wait that ended for a held end signal failed.
inline constexpr std::string_view kProgramEnding = "the program is ending";
/// Why a far end that took nothing for `timeout` failed: "no byte taken for 10 seconds".
std::string stallReason(std::chrono::milliseconds timeout);

/// Keeps every port from dying of a reader or a connection that goes away: a write to it fails
/// instead.
void ignoreBrokenPipes();

/// How a wait for the far end stands after a look at it.
enum class WaitState { kGoOn, kStalled, kEnding };

/// A port's wait for its far end. The far end has `timeout` to make progress, a count that
/// grows as it takes bytes; the time-out starts again each time it does. The wait ends once a
/// signal that ends the program is held, and lets the rest of the machine keep up in between.
class ProgressWait {
 public:
  ProgressWait(std::chrono::milliseconds timeout, const KeepUp& keepUp, std::uint64_t progress);
  /// A wait that ends at `endBy`, whatever the far end does and whatever signal is held: the
  /// last bytes sent before the program ends, or a connection that has its own time.
  static ProgressWait until(Clock::time_point endBy, const KeepUp& keepUp);

  /// Looks at the far end's progress: whether to go on waiting.
  WaitState look(std::uint64_t progress);
  /// Whether a held end signal ends this wait now.
  bool ending() const;
  /// Lets the rest of the machine keep up.
  void keepUp() const;
  /// Sleeps until `fd` shows one of `events`, the next look is due or `atMostMs` have passed,
  /// after letting the machine keep up. Gives the events that `fd` shows; with `fd` below 0 it
  /// only sleeps.
  short pause(int fd, short events, int atMostMs = INT_MAX) const;

 private:
  ProgressWait(std::chrono::milliseconds timeout, const KeepUp& keepUp, std::uint64_t progress,
               std::optional<Clock::time_point> endBy);

  std::chrono::milliseconds timeout_;
  const KeepUp& keepUp_;
  std::uint64_t progress_;
  Clock::time_point deadline_;
  bool fixedEnd_;
};

/// Why `writeAll` stopped.
enum class WriteEnd { kDone, kFailed, kStalled, kEnding };

struct WriteOutcome {
  WriteEnd end;
  int errorNumber = 0;
};

/// Writes all of `bytes` to `fd` in as few calls as the channel allows, waiting while it is
/// full. The far end's progress is `farEnd`, a count that grows as it takes bytes: bytes that
/// the kernel takes into a buffer are no progress. Every byte written is added to `written`.
WriteOutcome writeAll(int fd, std::span<const std::uint8_t> bytes, ProgressWait& wait,
                      std::uint64_t& written, const std::function<std::uint64_t()>& farEnd);

/// Bytes still unread in a pipe, or still unsent in a socket's queue, seen from its write end.
std::uint64_t bytesUnread(int fd);

/// The system's words for an errno value.
std::string systemWords(int errorNumber);

}  // namespace lpt1
