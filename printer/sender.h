#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/printer_port.h"
#include "printer/job_sender.h"

namespace printer {

/// The writes of `sendJobs` and their account: hands jobs to the port in large writes, and
/// keeps those that the printer may not have whole yet, so that a failure can tell where the
/// printer stopped. Places are counted in the printer's stream: a byte lands after what the far
/// end has and what a channel kept open still holds for it.
class Sender {
 public:
  Sender(platform::PrinterPort& port, SendControl& control, StepWrites steps);

  /// Begins a try: what is put from here on lands where the printer's stream ends, as the
  /// positions after a failure were worked out from, so that both count from one end.
  void beginTry();
  /// Puts the job from `position` on, each step under its location number.
  void put(const JobPosition& position);
  /// Hands what was put to the port.
  void flush();
  /// Every byte is handed to the port: what is left is waiting for the printer to read it.
  void allSent();
  /// The labels the printer has whole, for a control that follows it.
  void tellWhatThePrinterHas();

  /// The labels that may print twice when sending goes back to the first label the far end may
  /// not have read: those it may have had whole past what it surely read, which a channel that
  /// ended in a reset or a close may have dropped, and those an earlier failure named that it
  /// does not surely have again. Gives up a channel whose far end has gone.
  std::optional<LabelRange> mayPrintTwice();
  /// Those of the last `positionsAfterFailure`.
  const std::optional<LabelRange>& mayPrintTwiceAfterFailure() const { return mayPrintTwice_; }

  /// Where the printer stopped, asked after a failure: the position it will be in step with once
  /// the channel has given the far end what it holds, and the jobs after it that were put. Bytes
  /// that a channel held and lost can take the stop back into an earlier try.
  ///
  /// When a channel that ended may have left the far end more than it surely read, the
  /// printer is brought back in step as one that kept what it took, and sending goes back to
  /// the first label it may not have read, so that none is skipped if it dropped the rest.
  std::deque<JobPosition> positionsAfterFailure();

  /// Where a run that stops at the failure goes on from, when that is not where it would go
  /// on itself: what the far end has; and the labels that may then print twice.
  const std::optional<JobPosition>& giveUpStop() const { return giveUpStop_; }
  const std::optional<LabelRange>& giveUpMayPrintTwice() const { return giveUpMayPrintTwice_; }
  /// What a run that goes on from giveUpStop must send first, when the printer may stand
  /// anywhere from there to what was sent: the most bytes a cut in that stretch owes.
  const std::optional<std::size_t>& giveUpOwed() const { return giveUpOwed_; }

  /// Sends what brings the printer back in step at `stop` before the program ends, and ends
  /// the job there (none: as it stands); where the printer then stands.
  std::optional<JobPosition> bringInStep(const std::optional<JobPosition>& stop);
  /// Once the job has ended so: where the printer surely stands, when what is on its way to it
  /// takes it further.
  std::optional<OnItsWay> onItsWay() const;

  /// The far end took bytes in this try.
  bool printerTookBytes() const { return port_.bytesDelivered() > deliveredAtTry_; }

 private:
  struct Sent {
    JobPosition position;
    // Where in the printer's stream the first byte put for the position lands.
    std::uint64_t begin;
  };

  // What the far end surely has, with what a channel kept open holds for it, and where its
  // stream may end: past that, when a channel that ended may have left it bytes it took but
  // had not read.
  struct StreamEnds {
    std::uint64_t surely;
    std::uint64_t mayBe;
  };

  void enterStep(std::int32_t step);
  void put(std::span<const std::uint8_t> bytes);
  StreamEnds streamEnds();
  std::optional<LabelRange> mayPrintTwiceBetween(std::uint64_t surely, std::uint64_t mayBe) const;
  std::optional<LabelRange> withThoseSaidBefore(const std::optional<LabelRange>& labels,
                                                std::uint64_t surely) const;
  static JobPosition goneBackTo(const JobPosition& surely, std::vector<std::uint8_t> completion);
  std::size_t owedByAnyCutBetween(std::uint64_t surely, std::uint64_t mayBe,
                                  std::size_t last) const;
  std::size_t entryHolding(std::uint64_t offset, std::size_t last) const;
  std::optional<JobPosition> positionAtOffset(std::uint64_t offset) const;
  void forgetWhatThePrinterHas();
  static JobPosition stoppedIn(const Sent& sent, std::uint64_t taken);

  platform::PrinterPort& port_;
  SendControl& control_;
  StepWrites steps_;
  std::vector<std::uint8_t> buffer_;
  std::deque<Sent> sent_;
  std::uint64_t nextLandsAt_ = 0;
  // Once the job has ended early: the end of what a channel that goes on after the program was
  // given, as bytes that had not gone, or that a printer that reset may have had, are not.
  std::uint64_t onItsWayUpTo_ = 0;
  std::uint64_t deliveredAtTry_ = 0;
  bool endKnown_ = false;
  bool allSent_ = false;
  std::optional<LabelRange> mayPrintTwice_;
  // Those of the failure before, which sending went back over: they may print twice until the
  // printer surely has them again, whatever later failures find.
  std::optional<LabelRange> saidBefore_;
  std::optional<JobPosition> giveUpStop_;
  std::optional<LabelRange> giveUpMayPrintTwice_;
  std::optional<std::size_t> giveUpOwed_;
  // The first label sent, from which the labels the printer has are counted.
  std::uint64_t firstLabel_ = 1;
  bool firstLabelKnown_ = false;
};

}  // namespace printer
