#pragma once

#include <string>

#include "platform/code_page_437.h"
#include "testing/terminal_session.h"

namespace testing_support {

/// The message field, row 8 from column 26 up to `lastColumn` (75 is the cell after the field,
/// where a check character may stand), as the terminal shows it.
inline std::string messageField(const TerminalSession& session, int lastColumn = 75) {
  std::string shown;
  for (int column = 26; column <= lastColumn; ++column) {
    platform::appendUtf8(shown, session.cell(8, column).glyph);
  }
  return shown;
}

/// A new entry screen: the caption there, no label count, and an empty message field.
inline bool emptyEntryScreen(const TerminalSession& session) {
  return session.rowText(8).find("ENTER/SCAN BAR CODE:") != std::string::npos &&
         session.rowText(13).find("NUMBER OF LABELS") == std::string::npos &&
         messageField(session) == std::string(50, ' ');
}

/// From start-up through the title and information screens to the printer menu, waiting until
/// it takes keys: the keys typed next choose from it.
inline ::testing::AssertionResult walkToThePrinterMenu(TerminalSession& session) {
  if (!session.waitForText("Press Any Key To Continue"))
    return ::testing::AssertionFailure() << "no title screen";
  session.type("x");
  if (!session.waitForText("This program is free software"))
    return ::testing::AssertionFailure() << "no information screen";
  session.type("x");
  if (!session.waitForText("9-Pin Printer") || !session.waitUntilWaitingForKey())
    return ::testing::AssertionFailure() << "no printer menu waiting for a key";
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
