/*
 * Checks that labels come back unchanged and in order from memory and from a temporary file, and
 * that a file that cannot be made is reported. Both tests build their labels from a number, which
 * makes lengths and counts vary in a repeatable way. The held-bytes limit given to the constructor
 * decides which kind of storage is exercised.
 */
#include "print_cli/checked_labels.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace print_cli {
namespace {

CheckedLabel labelNumber(int number) {
  // Every length a field can have, an empty text line, a space mark and a count over 255.
  return {.barCodeMessage = std::string(static_cast<std::size_t>(number % 51), 'A') + "\xF9",
          .textLine = std::string(static_cast<std::size_t>(number % 50), 'x'),
          .labelCount = 1 + number % 999,
          .elementSequence = "0100101000"};
}

// Rewinds first, so it can be called repeatedly on the same labels; the last check tells a normal
// end from a failed read.
std::vector<CheckedLabel> readBack(CheckedLabels& kept) {
  EXPECT_FALSE(kept.rewind());
  std::vector<CheckedLabel> labels;
  CheckedLabel label;
  while (kept.next(label))
    labels.push_back(label);
  EXPECT_FALSE(kept.failure());
  return labels;
}

TEST(CheckedLabels, GiveBackWhatTheyKeptInMemoryAndInTheirFileAlike) {
  // 3000 labels take about 160 KB: under the default limit they stay in memory, while a limit of
  // 100 sends them to the file, where they span several 64 KB reads.
  for (std::size_t mostHeld : {CheckedLabels::kMostHeldBytes, std::size_t{100}}) {
    SCOPED_TRACE(mostHeld);
    CheckedLabels kept(mostHeld);
    std::vector<CheckedLabel> labels;
    for (int number = 0; number < 3000; ++number) {
      labels.push_back(labelNumber(number));
      ASSERT_FALSE(kept.add(labels.back()));
    }
    for (int reading = 1; reading <= 2; ++reading) {
      SCOPED_TRACE(reading);
      const std::vector<CheckedLabel> back = readBack(kept);
      ASSERT_EQ(back.size(), labels.size());
      for (std::size_t index = 0; index < labels.size(); ++index) {
        ASSERT_EQ(back[index].barCodeMessage, labels[index].barCodeMessage) << index;
        ASSERT_EQ(back[index].textLine, labels[index].textLine) << index;
        ASSERT_EQ(back[index].labelCount, labels[index].labelCount) << index;
        // The print pass builds the element sequence from the message.
        ASSERT_EQ(back[index].elementSequence, "") << index;
      }
    }
  }
}

TEST(CheckedLabels, SayWhenTheirFileCannotBeMade) {
  testing_support::TemporaryFolder folder;
  const std::string missing = (folder.path / "missing").string();
  const char* before = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string saved = before != nullptr ? before : "";
  setenv("TMPDIR", missing.c_str(), 1);
  // Label 20 packs into 45 bytes, over the limit of 10, so the first add() already needs the file.
  CheckedLabels kept(10);
  const std::optional<platform::Refusal> fault = kept.add(labelNumber(20));
  // Restored before the assertions, so that a failure does not leave later tests with the missing
  // folder.
  if (before != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->words, "cannot keep the checked labels: cannot make a temporary file in " +
                              missing + ": No such file or directory");
}

}  // namespace
}  // namespace print_cli
