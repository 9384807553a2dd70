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

}  // namespace testing_support
