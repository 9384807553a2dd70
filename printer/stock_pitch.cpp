#include "printer/stock_pitch.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace printer {

namespace {

constexpr int kLargestFeed = 255;

// A pitch given as 38.1 mm is 1.5 in less a rounding error, which would otherwise make a label
// of exactly 1.5 in not fit it, or a whole pitch feed one unit short now and then.
double snapped(double pitchUnits) {
  return std::round(pitchUnits * 1e6) / 1e6;
}

std::int64_t labelStart(double pitchUnits, std::uint64_t index) {
  return std::llround(static_cast<double>(index) * pitchUnits);
}

}  // namespace

bool fitsPitch(int advance, double pitchUnits) {
  return advance <= snapped(pitchUnits);
}

int feedAfterLabel(double pitchUnits, int advance, std::uint64_t index) {
  const double pitch = snapped(pitchUnits);
  return static_cast<int>(labelStart(pitch, index + 1) - labelStart(pitch, index)) - advance;
}

void feedToPitch(PrintJob& job, double pitchUnits, int advance, std::uint64_t firstIndex) {
  std::vector<int> feeds(static_cast<std::size_t>(job.labelCount));
  for (std::size_t label = 0; label < feeds.size(); ++label)
    feeds[label] = feedAfterLabel(pitchUnits, advance, firstIndex + label);
  const auto [least, most] = std::minmax_element(feeds.begin(), feeds.end());
  if (feeds.empty() || *most == 0)
    return;
  // As many feeds as the longest needs; all but the last feed the most they can, and the last
  // feeds the rest, which is what differs from label to label.
  const int commands = (*most + kLargestFeed - 1) / kLargestFeed;
  const int fullFeeds = (commands - 1) * kLargestFeed;
  for (int command = 1; command < commands; ++command)
    job.label.addCommand({kEscape, kPaperFeed, static_cast<std::uint8_t>(kLargestFeed)});
  job.label.addCommand({kEscape, kPaperFeed, static_cast<std::uint8_t>(*least - fullFeeds)});
  if (*least == *most)
    return;
  job.lastByteOfEachLabel.resize(feeds.size());
  for (std::size_t label = 0; label < feeds.size(); ++label)
    job.lastByteOfEachLabel[label] = static_cast<std::uint8_t>(feeds[label] - fullFeeds);
}

}  // namespace printer
