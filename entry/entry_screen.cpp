/*
 * Runs the screen on which the bar code message and the optional text line are typed. The screen
 * cells are the only store of the text: keys change cells through the editor, and Enter reads them
 * back. In the message field a typed space is kept as a space mark, so a plain blank means a cell
 * nobody has filled; trimming and the check-character step both depend on that difference. The key
 * loop places the cursor from the editor's row and column before each key, so the handlers may
 * move the screen position freely.
 */
#include "entry/entry_screen.h"

#include <optional>
#include <string>

#include "code39/check_characters.h"
#include "code39/message_field.h"
#include "code39/symbology_tables.h"
#include "platform/failure.h"

namespace entry {

namespace {

using code39::kFieldWidth;
using code39::kSpaceMark;
using code39::messageFieldCharacter;
using platform::character_codes::kBackspace;
using platform::character_codes::kEnter;
using platform::character_codes::kEscape;
using platform::character_codes::kTab;

// Rows and columns count from 1. Columns 26 to 74 give 74 - 26 + 1 = 49 cells, the width asserted
// below.
constexpr int kMessageRow = 8;
constexpr int kTextLineRow = 10;
constexpr int kFirstColumn = 26;
constexpr int kLastColumn = 74;
// The first column past the fields: the cursor never rests there, but a check character
// that follows a full message does.
constexpr int kEndColumn = 75;
static_assert(kFieldWidth == kLastColumn - kFirstColumn + 1);

// The value of an untouched cell. In the message field a typed space is stored as kSpaceMark
// instead.
constexpr std::uint8_t kBlank = 32;

// Where each step of the entry screen records itself for the error trap.
constexpr std::int32_t kDrawingLocation = 301;
// The number in force during the key loop; a step that sets its own number puts this one back if
// editing continues.
constexpr std::int32_t kEditingLocation = 302;
constexpr std::int32_t kCheckCharacterLocation = 303;
constexpr std::int32_t kReadBackLocation = 304;

/// The field editor: which field is active and where the cursor stands. The characters
/// themselves live only in the screen cells.
struct Editor {
  // The references are borrowed, so what they refer to has to outlive the editor.
  platform::Platform& machine;
  screen::ScreenColours& colours;
  const menus::LabelSettings& settings;
  const code39::SymbologyTables& tables;
  int row = kMessageRow;
  int column = kFirstColumn;
  // The column Tab returns to and Down enters the text-line field at.
  int placementColumn = kFirstColumn;

  bool hasTextLine() const {
    return settings.textLineChoice == menus::TextLineChoice::kPrintTextLine;
  }
  bool hasCheckMethod() const { return settings.checkMethod != menus::CheckCharacterMethod::kNone; }
  // The row takes just two values, so it also tells which field is active.
  bool inMessageField() const { return row == kMessageRow; }
  platform::TextScreen& cells() { return machine.screen(); }
};

// Paints in whatever colours are selected at the time, so callers select them first.
void writeBlanks(platform::Platform& machine, int row, int column, int count) {
  machine.screen().locate(row, column);
  machine.screen().write(std::string(count, static_cast<char>(kBlank)));
}

/// Paints both fields blank and leaves the highlight colours selected for the editing.
void paintFields(Editor& editor) {
  screen::selectHighlightColours(editor.machine, editor.colours);
  writeBlanks(editor.machine, kMessageRow, kFirstColumn, kFieldWidth);
  // Column 75 lies outside the highlighted field but may hold a check character from an earlier
  // Enter, so it is blanked too, in the normal colours.
  screen::selectNormalColours(editor.machine, editor.colours);
  writeBlanks(editor.machine, kMessageRow, kEndColumn, 1);
  screen::selectHighlightColours(editor.machine, editor.colours);
  if (editor.hasTextLine())
    writeBlanks(editor.machine, kTextLineRow, kFirstColumn, kFieldWidth);
}

void drawEntryScreen(Editor& editor) {
  platform::Platform& machine = editor.machine;
  machine.screen().hideCursor();
  screen::selectNormalColours(machine, editor.colours);
  screen::clearWorkArea(machine, editor.colours);
  screen::writeAt(machine, 22, 21, "Use the [Escape] key to return to Menu");
  // "Use the " takes 8 columns, so the bracketed word starts at 21 + 8 = 29 and is written again
  // there in the highlight.
  screen::selectHighlightColours(machine, editor.colours);
  screen::writeAt(machine, 22, 29, "[Escape]");
  screen::selectNormalColours(machine, editor.colours);
  screen::writeAt(machine, 6, kFirstColumn, "12345678901234567890123456789012345678901234567890");
  screen::writeAt(machine, 7, kFirstColumn, "         |         |         | ");
  // The ruler starts at column 26, so the arrow at column 57 marks position 32, and the bar that
  // ends the next piece, at column 65, marks position 40.
  screen::writeAt(machine, 7, 57, "↓");
  screen::writeAt(machine, 7, 58, "       |");
  screen::writeAt(machine, kMessageRow, 4, " ENTER/SCAN BAR CODE:");
  if (editor.hasTextLine())
    screen::writeAt(machine, kTextLineRow, 4, "           TEXT LINE:");
  // Comes last because it leaves the highlight selected, which typed characters rely on.
  paintFields(editor);
}

// Resets the placement column as well, so that Tab cannot jump to a place left over from the other
// field.
void enterField(Editor& editor, int row) {
  editor.row = row;
  editor.column = kFirstColumn;
  editor.placementColumn = kFirstColumn;
}

/// Moves the cursor one column right, stepping back to the last column from the end column.
void stepRight(Editor& editor) {
  // A character typed at column 74 is written there and the cursor stays, so the fiftieth
  // character replaces the forty-ninth.
  ++editor.column;
  if (editor.column == kEndColumn) {
    editor.column = kLastColumn;
    editor.placementColumn = kLastColumn;
  }
}

// Overwrites the cell at the cursor and never shifts the rest. Characters for the message are
// converted first, letters to capitals and spaces to space marks, while the text line keeps them
// as typed.
void writeCharacter(Editor& editor, std::uint8_t character) {
  if (editor.inMessageField())
    character = messageFieldCharacter(character);
  editor.cells().locate(editor.row, editor.column);
  editor.cells().write(character);
  stepRight(editor);
}

// Closes the gap by copying each cell one to the left, up to column 74; column 75 is not drawn in.
// Going from left to right matters, since each cell has to be read before it is overwritten.
void deleteAtCursor(Editor& editor) {
  platform::TextScreen& cells = editor.cells();
  if (editor.column < kLastColumn) {
    cells.hideCursor();
    for (int column = editor.column; column < kLastColumn; ++column) {
      std::uint8_t right = cells.characterAt(editor.row, column + 1);
      cells.locate(editor.row, column);
      cells.write(right);
    }
  }
  // In column 74 there is nothing to pull in, so this blank is the whole deletion.
  cells.locate(editor.row, kLastColumn);
  cells.write(kBlank);
}

// Serves Backspace as well as Left, so neither erases anything.
void moveLeft(Editor& editor) {
  if (editor.column > kFirstColumn)
    --editor.column;
  editor.placementColumn = editor.column;
}

// In the text line this simply moves. In the message field it moves only over an untouched cell,
// which it turns into a typed space; on a cell already filled the cursor stays. There the
// placement column is the one the cursor stood in before the step.
void moveRight(Editor& editor) {
  if (!editor.inMessageField()) {
    stepRight(editor);
    editor.placementColumn = editor.column;
    return;
  }
  editor.placementColumn = editor.column;
  if (editor.cells().characterAt(editor.row, editor.column) != kBlank)
    return;
  editor.cells().locate(editor.row, editor.column);
  editor.cells().write(kSpaceMark);
  stepRight(editor);
}

std::string cellsOf(platform::TextScreen& cells, int row, int firstColumn, int lastColumn) {
  std::string text;
  for (int column = firstColumn; column <= lastColumn; ++column) {
    text.push_back(static_cast<char>(cells.characterAt(row, column)));
  }
  return text;
}

/// The message shown in the field, as it goes to the labels; empty when nothing was typed.
std::string readMessage(platform::TextScreen& cells) {
  // Includes column 75, where the check character of a full 49-character message stands.
  std::string shown = cellsOf(cells, kMessageRow, kFirstColumn, kEndColumn);
  std::size_t first = shown.find_first_not_of(static_cast<char>(kBlank));
  if (first == std::string::npos)
    return {};
  std::size_t last = shown.find_last_not_of(static_cast<char>(kBlank));
  std::string message = shown.substr(first, last - first + 1);
  // Marks become spaces only after the trimming, so "A" and two typed spaces keep both spaces,
  // while untouched cells at the ends are dropped. Untouched cells between characters come out as
  // spaces.
  for (char& character : message) {
    if (static_cast<std::uint8_t>(character) == kSpaceMark)
      character = static_cast<char>(kBlank);
  }
  return message;
}

std::string readTextLine(Editor& editor) {
  if (!editor.hasTextLine())
    return {};
  std::string shown = cellsOf(editor.cells(), kTextLineRow, kFirstColumn, kLastColumn);
  // Leading blanks stay. On a blank line the search gives npos, and npos + 1 wraps to 0, so
  // everything is erased.
  shown.erase(shown.find_last_not_of(static_cast<char>(kBlank)) + 1);
  return shown;
}

/// Enter's three steps; no outcome while editing goes on.
std::optional<EntryOutcome> pressEnter(Editor& editor, std::string& barCodeMessage,
                                       std::string& textLine) {
  if (editor.inMessageField() && editor.hasCheckMethod()) {
    platform::setLocationNumber(kCheckCharacterLocation);
    // The step is given no text because it works on the screen cells. On an illegal character the
    // screen, the colours and the location number stay as they are.
    if (code39::appendCheckCharacter(editor.machine, editor.tables, editor.settings.checkMethod) ==
        code39::CheckCharacterOutcome::kIllegalCharacter) {
      return EntryOutcome::kIllegalCharacter;
    }
    platform::setLocationNumber(kEditingLocation);
  }
  // An empty message is let through to the text line here; it is caught when Enter is pressed
  // there.
  if (editor.inMessageField() && editor.hasTextLine()) {
    enterField(editor, kTextLineRow);
    return std::nullopt;
  }
  platform::setLocationNumber(kReadBackLocation);
  std::string message = readMessage(editor.cells());
  // Only the cursor goes back; whatever was typed in the text line stays in its cells.
  if (message.empty()) {
    enterField(editor, kMessageRow);
    platform::setLocationNumber(kEditingLocation);
    return std::nullopt;
  }
  barCodeMessage = std::move(message);
  textLine = readTextLine(editor);
  editor.cells().hideCursor();
  editor.cells().locate(1, 1);
  screen::selectNormalColours(editor.machine, editor.colours);
  return EntryOutcome::kCompleted;
}

}  // namespace

EntryOutcome runEntryScreen(platform::Platform& machine, screen::ScreenColours& colours,
                            const menus::LabelSettings& settings,
                            const code39::SymbologyTables& tables, std::string& barCodeMessage,
                            std::string& textLine) {
  platform::setLocationNumber(kDrawingLocation);
  Editor editor{machine, colours, settings, tables};
  drawEntryScreen(editor);
  enterField(editor, kMessageRow);
  platform::setLocationNumber(kEditingLocation);
  for (;;) {
    machine.screen().locate(editor.row, editor.column);
    machine.screen().showCursor(colours.cursorStartLine, colours.cursorStopLine);
    platform::Key key = machine.waitKey();
    // Extended keys carry scan codes, which can equal character codes, so they get a switch of
    // their own and never reach the one for characters.
    if (key.extended) {
      switch (key.code) {
        case platform::scan_codes::kLeft:
          moveLeft(editor);
          break;
        case platform::scan_codes::kRight:
          moveRight(editor);
          break;
        case platform::scan_codes::kDelete:
          deleteAtCursor(editor);
          break;
        case platform::scan_codes::kHome:
          editor.column = kFirstColumn;
          editor.placementColumn = kFirstColumn;
          break;
        case platform::scan_codes::kEnd:
          editor.column = kLastColumn;
          editor.placementColumn = kLastColumn;
          break;
        case platform::scan_codes::kDown:
          if (!editor.inMessageField() || !editor.hasTextLine())
            break;
          if (editor.hasCheckMethod()) {
            // Down finishes the message exactly as Enter does.
            if (auto outcome = pressEnter(editor, barCodeMessage, textLine))
              return *outcome;
          } else {
            // Without a check character there is nothing to finish, so the cursor just changes
            // rows. With the placement column at 28, typing starts in the third cell of the text
            // line.
            editor.row = kTextLineRow;
            editor.column = editor.placementColumn;
          }
          break;
        case platform::scan_codes::kUp:
          // With a check method the message already ends in its check character, and another Enter
          // there would add a second one, so the way back is closed.
          if (!editor.inMessageField() && !editor.hasCheckMethod())
            enterField(editor, kMessageRow);
          break;
        default:
          break;
      }
      continue;
    }
    switch (key.code) {
      case kBackspace:
        moveLeft(editor);
        break;
      case kTab:
        editor.column = editor.placementColumn;
        break;
      case kEnter:
        if (auto outcome = pressEnter(editor, barCodeMessage, textLine))
          return *outcome;
        break;
      case kEscape:
        // Anywhere but at the start of the message, Escape only blanks the fields and returns to
        // that start, so a second Escape leaves.
        if (editor.inMessageField() && editor.column == kFirstColumn)
          return EntryOutcome::kEscape;
        paintFields(editor);
        enterField(editor, kMessageRow);
        break;
      default:
        writeCharacter(editor, key.code);
        break;
    }
  }
}

}  // namespace entry
