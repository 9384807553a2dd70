#include "printer/job_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace printer {

int closingPart(const PrintJob& job) {
  return job.labelCount + 1;
}

std::size_t mostOwedByACutIn(const PrintJob& job) {
  const std::size_t label = job.label.mostOwedByACutBetween(0, job.label.bytes().size());
  return std::max({label, job.opening.size(), job.closing.size()});
}

std::vector<std::uint8_t> completionOwing(std::size_t owed) {
  std::vector<std::uint8_t> completion(owed, 0);
  completion.push_back(kCarriageReturn);
  completion.push_back(kLineFeed);
  return completion;
}

std::optional<std::size_t> blanksOwedBy(const std::vector<std::uint8_t>& completion) {
  if (completion.size() == 1 && completion.front() == kLineFeed)
    return 0;
  const std::size_t blanks = completion.size() - std::min<std::size_t>(completion.size(), 2);
  if (completion.size() < 2 || completion[blanks] != kCarriageReturn ||
      completion.back() != kLineFeed ||
      !std::all_of(completion.begin(), completion.begin() + static_cast<std::ptrdiff_t>(blanks),
                   [](std::uint8_t byte) { return byte == 0; })) {
    return std::nullopt;
  }
  return blanks;
}

std::span<const std::uint8_t> partBytes(const PrintJob& job, int part) {
  if (part == 0)
    return job.opening;
  if (part == closingPart(job))
    return job.closing;
  return job.label.bytes();
}

std::uint8_t lastByteOf(const PrintJob& job, int part) {
  const bool label = part > 0 && part < closingPart(job);
  if (label && !job.lastByteOfEachLabel.empty())
    return job.lastByteOfEachLabel[static_cast<std::size_t>(part - 1)];
  return partBytes(job, part).back();
}

RetryPoint retryPointAfter(const PrintJob& job, const RetryPoint& retryPoint, std::uint64_t taken) {
  if (taken < retryPoint.completion.size()) {
    return {{retryPoint.completion.begin() + static_cast<std::ptrdiff_t>(taken),
             retryPoint.completion.end()},
            retryPoint.part};
  }
  taken -= retryPoint.completion.size();
  for (int part = retryPoint.part; part <= closingPart(job); ++part) {
    std::span<const std::uint8_t> bytes = partBytes(job, part);
    if (taken >= bytes.size()) {
      taken -= bytes.size();
      continue;
    }
    if (taken == 0)
      return {{}, part};
    if (part == 0 || part == closingPart(job)) {
      // The opening and closing are one command each: complete it and carry on after it.
      return {{bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end()}, part + 1};
    }
    std::vector<std::uint8_t> completion =
        job.label.completionAfter(static_cast<std::size_t>(taken));
    // A cut in the label's last command is completed with the label's own last byte.
    if (taken + completion.size() == bytes.size())
      completion.back() = lastByteOf(job, part);
    return {std::move(completion), part};
  }
  return {{}, closingPart(job) + 1};
}

std::uint64_t nextByteLandsAt(platform::PrinterPort& port) {
  // First, since it gives up a channel whose far end has gone, and the bytes it held.
  const std::uint64_t reaching = port.closeDeadChannelAndCountReaching();
  // A channel that ended may have left the far end more than it surely has: resumed where it
  // may be, the printer stays in step with what it took.
  return std::max(reaching, port.bytesFarEndMayHave());
}

void LabelBytes::addCommand(std::initializer_list<std::uint8_t> command) {
  std::memcpy(grow(command.size()), command.begin(), command.size());
  pieces_.emplace_back(PieceKind::kCommand, bytes_.size() - command.size(), bytes_.size());
}

std::uint8_t* LabelBytes::grow(std::size_t size) {
  const std::size_t begin = bytes_.size();
  bytes_.resize(begin + size);
  return bytes_.data() + begin;
}

void LabelBytes::reserve(std::size_t size, std::size_t pieces) {
  bytes_.reserve(size);
  pieces_.reserve(pieces);
}

void LabelBytes::addTextLine(std::string_view text) {
  const std::size_t begin = bytes_.size();
  std::uint8_t* line = grow(text.size() + 2);
  std::memcpy(line, text.data(), text.size());
  line[text.size()] = kCarriageReturn;
  line[text.size() + 1] = kLineFeed;
  pieces_.emplace_back(PieceKind::kText, begin, bytes_.size());
}

std::span<std::uint8_t> LabelBytes::addGraphicsLine(std::size_t size) {
  const std::size_t begin = bytes_.size();
  std::uint8_t* line = grow(size);
  pieces_.emplace_back(PieceKind::kGraphicsLine, begin, bytes_.size());
  return {line, size};
}

void LabelBytes::repeatLastPiece(int times) {
  const Piece last = pieces_.back();
  const std::size_t size = last.end - last.begin;
  std::size_t begin = bytes_.size();
  // Grown first, so that the copies read from where the bytes now are.
  bytes_.resize(begin + static_cast<std::size_t>(times) * size);
  for (int time = 0; time < times; ++time, begin += size) {
    std::memcpy(bytes_.data() + begin, bytes_.data() + last.begin, size);
    pieces_.emplace_back(last.kind, begin, begin + size);
  }
}

void LabelBytes::clear() {
  bytes_.clear();
  pieces_.clear();
}

std::vector<std::uint8_t> LabelBytes::completionAfter(std::size_t taken) const {
  auto cut = std::find_if(pieces_.begin(), pieces_.end(),
                          [&](const Piece& piece) { return taken < piece.end; });
  if (cut == pieces_.end() || taken == cut->begin)
    return {};
  std::size_t offset = taken - cut->begin;
  auto first = bytes_.begin() + static_cast<std::ptrdiff_t>(taken);
  switch (cut->kind) {
    case PieceKind::kText:
      // The rest of its line end, so that the label printed again starts on a line of its own.
      if (taken + 1 == cut->end)
        return {kLineFeed};
      return {kCarriageReturn, kLineFeed};
    case PieceKind::kCommand:
      return {first, bytes_.begin() + static_cast<std::ptrdiff_t>(cut->end)};
    case PieceKind::kGraphicsLine:
      break;
  }
  // The printer takes the header's column count of data bytes whatever they are: blank
  // ones leave no mark, and the line end then prints the line and moves on.
  std::size_t dataSize = cut->end - cut->begin - kGraphicsHeaderSize - 2;
  std::vector<std::uint8_t> completion;
  if (offset < kGraphicsHeaderSize) {
    completion.assign(
        first, bytes_.begin() + static_cast<std::ptrdiff_t>(cut->begin + kGraphicsHeaderSize));
  }
  std::size_t dataTaken =
      std::clamp(offset, kGraphicsHeaderSize, kGraphicsHeaderSize + dataSize) - kGraphicsHeaderSize;
  completion.insert(completion.end(), dataSize - dataTaken, 0);
  completion.push_back(kCarriageReturn);
  completion.push_back(kLineFeed);
  return completion;
}

std::size_t LabelBytes::mostOwedByACutBetween(std::size_t from, std::size_t to) const {
  std::size_t owed = 0;
  for (const Piece& piece : pieces_) {
    // Only a cut after a piece's first byte and before its end can leave bytes owed.
    if (piece.end <= from || piece.begin >= to || piece.kind == PieceKind::kText)
      continue;
    // All but the first byte of a command; a graphics line's owes up to its line end.
    const std::size_t lineEnd = piece.kind == PieceKind::kGraphicsLine ? 2 : 0;
    owed = std::max(owed, piece.end - piece.begin - 1 - lineEnd);
  }
  return owed;
}

}  // namespace printer
