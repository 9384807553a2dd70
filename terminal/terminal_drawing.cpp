#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_platform.h"

#include <curses.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page_437.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminal_strings.h"

namespace terminal {

namespace {

// PC palette (blue is 1, red 4) to the terminal's (red is 1, blue 4): bits 0 and 2 swap.
int terminalColour(int pcColour) {
  return (pcColour & 0xA) | ((pcColour & 1) << 2) | ((pcColour >> 2) & 1);
}

// Box drawing of code page 437 (179 to 218) by the arms each character has, for terminals
// without UTF-8 that draw lines only with their line-drawing set, single lines only.
enum Arms : std::uint8_t { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
constexpr std::array<std::uint8_t, 40> kBoxArms = {
    kUp | kDown,
    kUp | kDown | kLeft,
    kUp | kDown | kLeft,
    kUp | kDown | kLeft,
    kDown | kLeft,
    kDown | kLeft,
    kUp | kDown | kLeft,
    kUp | kDown,
    kDown | kLeft,
    kUp | kLeft,
    kUp | kLeft,
    kUp | kLeft,
    kDown | kLeft,
    kUp | kRight,
    kUp | kLeft | kRight,
    kDown | kLeft | kRight,
    kUp | kDown | kRight,
    kLeft | kRight,
    kUp | kDown | kLeft | kRight,
    kUp | kDown | kRight,
    kUp | kDown | kRight,
    kUp | kRight,
    kDown | kRight,
    kUp | kLeft | kRight,
    kDown | kLeft | kRight,
    kUp | kDown | kRight,
    kLeft | kRight,
    kUp | kDown | kLeft | kRight,
    kUp | kLeft | kRight,
    kUp | kLeft | kRight,
    kDown | kLeft | kRight,
    kDown | kLeft | kRight,
    kUp | kRight,
    kUp | kRight,
    kDown | kRight,
    kDown | kRight,
    kUp | kDown | kLeft | kRight,
    kUp | kDown | kLeft | kRight,
    kUp | kLeft,
    kDown | kRight,
};

chtype lineDrawingOf(std::uint8_t arms) {
  switch (arms) {
    case kUp | kDown:
      return ACS_VLINE;
    case kLeft | kRight:
      return ACS_HLINE;
    case kDown | kRight:
      return ACS_ULCORNER;
    case kDown | kLeft:
      return ACS_URCORNER;
    case kUp | kRight:
      return ACS_LLCORNER;
    case kUp | kLeft:
      return ACS_LRCORNER;
    case kUp | kDown | kRight:
      return ACS_LTEE;
    case kUp | kDown | kLeft:
      return ACS_RTEE;
    case kDown | kLeft | kRight:
      return ACS_TTEE;
    case kUp | kLeft | kRight:
      return ACS_BTEE;
    default:
      return ACS_PLUS;
  }
}

// The nearest ASCII of every other glyph, for terminals without UTF-8.
constexpr std::string_view kNearestAscii =
    " OOv+++*#o#mfdd*><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--24!<>"
    "###||||+++|+++++++++-+||++==|=+=====++++++++####"
    "aBGpSsutFTOd8fen=+><()/~o_.vn2# ";
static_assert(kNearestAscii.size() == 256);

// ∙, the entry screen's mark of a typed space: drawn as "." it would look like the Code 39
// character of that name, so it is the terminal's own bullet, else "_" (as in the table above).
constexpr std::uint8_t kBulletOperator = 249;

// The character and attributes that show one code page 437 byte on this terminal.
struct Shown {
  wchar_t character;
  attr_t attributes;
};

Shown shownGlyph(std::uint8_t code, bool utf8, bool bulletDrawn) {
  if (utf8)
    return {static_cast<wchar_t>(platform::glyphOf(code)), A_NORMAL};
  chtype drawing = 0;
  if (code >= 176 && code <= 178)
    drawing = ACS_CKBOARD;
  if (code >= 179 && code <= 218)
    drawing = lineDrawingOf(kBoxArms[code - 179]);
  if (code >= 219 && code <= 223)
    drawing = ACS_BLOCK;
  // Without the glyph in its line-drawing set, ncurses stands an "o" in for the bullet.
  if (code == kBulletOperator && bulletDrawn)
    drawing = ACS_BULLET;
  if (drawing != 0) {
    return {static_cast<wchar_t>(drawing & A_CHARTEXT),
            static_cast<attr_t>(drawing & A_ATTRIBUTES)};
  }
  return {static_cast<wchar_t>(kNearestAscii[code]), A_NORMAL};
}

}  // namespace

void TerminalPlatform::setUpColours() {
  const char* noColour = std::getenv("NO_COLOR");
  bool colour = (noColour == nullptr || *noColour == '\0') && has_colors();
  if (colour) {
    start_color();
    colour = COLORS >= 8;
    // A terminal with only 64 pairs has one too few for every foreground on every
    // background: light grey on black is then pair 0, the terminal's own colours.
    if (COLOR_PAIRS <= 64) {
      assume_default_colors(terminalColour(7), terminalColour(0));
      colourPairs_[7 * 16 + 0] = 0;
    }
  }
  monochrome_ = !colour;
  brightColours_ = colour && COLORS >= 16;
}

short TerminalPlatform::colourPair(int foreground, int background) {
  short& pair = colourPairs_[foreground * 16 + background];
  if (pair < 0 && nextColourPair_ < COLOR_PAIRS) {
    pair = nextColourPair_++;
    init_pair(pair, static_cast<short>(terminalColour(foreground)),
              static_cast<short>(terminalColour(background)));
  }
  return std::max<short>(pair, 0);
}

void TerminalPlatform::drawRow(int row, int top, int left) {
  std::array<cchar_t, platform::kScreenColumns> cells{};
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    const platform::Cell& cell = screen_.cell(row, column);
    int foreground = cell.attribute & 15;
    int background = (cell.attribute >> 4) & 7;
    attr_t attributes = (cell.attribute & 0x80) ? A_BLINK : A_NORMAL;
    short pair = 0;
    std::uint8_t character = cell.character;
    if (monochrome_) {
      // As a monochrome adapter shows the attribute: reverse on a light grey background,
      // bright with the intensity bit, underlined in blue on black, unseen black on black.
      if (background == 7)
        attributes |= A_REVERSE;
      if (foreground & 8)
        attributes |= A_BOLD;
      if (background == 0 && (foreground & 7) == 1)
        attributes |= A_UNDERLINE;
      if (background == 0 && (foreground & 7) == 0)
        character = ' ';
    } else if (brightColours_) {
      pair = colourPair(foreground, background);
    } else {
      pair = colourPair(foreground & 7, background);
      if (foreground & 8)
        attributes |= A_BOLD;
    }
    Shown shown = shownGlyph(character, utf8_, bulletDrawn_);
    wchar_t text[2] = {shown.character, L'\0'};
    setcchar(&cells[column - 1], text, attributes | shown.attributes, pair, nullptr);
  }
  // Put into the window without moving the cursor, so that the last cell of the terminal
  // is written like any other (adding a character there reports an error for the cursor
  // that cannot move on, although the cell was written).
  mvadd_wchnstr(top + row - 1, left, cells.data(), platform::kScreenColumns);
}

void TerminalPlatform::drawBorder(int top, int left) {
  short pair = 0;
  if (!monochrome_)
    pair = brightColours_ ? colourPair(7, screen_.border()) : colourPair(7, screen_.border() & 7);
  cchar_t blank{};
  wchar_t text[2] = {L' ', L'\0'};
  setcchar(&blank, text, A_NORMAL, pair, nullptr);
  std::vector<cchar_t> blanks(std::max(COLS, 1), blank);
  for (int line = 0; line < LINES; ++line) {
    if (line < top || line >= top + platform::kScreenRows) {
      mvadd_wchnstr(line, 0, blanks.data(), COLS);
    } else {
      mvadd_wchnstr(line, 0, blanks.data(), left);
      mvadd_wchnstr(line, left + platform::kScreenColumns, blanks.data(),
                    COLS - left - platform::kScreenColumns);
    }
  }
  shownBorder_ = screen_.border();
}

void TerminalPlatform::showTooSmallNotice() {
  std::wstring size = std::to_wstring(COLS) + (utf8_ ? L" × " : L" x ") + std::to_wstring(LINES);
  std::wstring lines[] = {L"bclbl needs a terminal",
                          utf8_ ? L"of at least 80 × 25;" : L"of at least 80 x 25;",
                          L"this one is " + size + L".", L"Keys wait for a larger terminal."};
  constexpr int kLineCount = static_cast<int>(std::size(lines));
  erase();
  int first = std::max(0, (LINES - kLineCount) / 2);
  for (int i = 0; i < kLineCount && first + i < LINES; ++i) {
    int column = std::max(0, (COLS - static_cast<int>(lines[i].size())) / 2);
    mvaddnwstr(first + i, column, lines[i].c_str(), COLS - column);
  }
  curs_set(0);
  refresh();
}

void TerminalPlatform::show() {
  if (!inCurses_)
    return;
  lastShown_ = Clock::now();
  if (shared_.resizePending) {
    shared_.resizePending = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(std::min<int>(size.ws_row, kLargestShownSide),
                 std::min<int>(size.ws_col, kLargestShownSide));
    }
    redrawAll_ = true;
  }
  if (LINES < platform::kScreenRows || COLS < platform::kScreenColumns) {
    if (!tooSmall_ || redrawAll_)
      showTooSmallNotice();
    tooSmall_ = true;
    redrawAll_ = false;
    return;
  }
  if (tooSmall_)
    redrawAll_ = true;
  tooSmall_ = false;
  int top = (LINES - platform::kScreenRows) / 2;
  int left = (COLS - platform::kScreenColumns) / 2;
  std::uint32_t rows = screen_.takeChangedRows();
  if (redrawAll_) {
    rows = (1u << platform::kScreenRows) - 1;
    clearok(curscr, TRUE);
  }
  if (redrawAll_ || screen_.border() != shownBorder_)
    drawBorder(top, left);
  redrawAll_ = false;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    if (rows & (1u << (row - 1)))
      drawRow(row, top, left);
  }
  const platform::Cursor& cursor = screen_.cursor();
  move(top + cursor.row - 1, left + cursor.column - 1);
  // Hidden before the drawing, shown once it stands where it belongs, in the PC's shape: a
  // blinking underline for the bottom scan lines, else a blinking block.
  if (cursor.visible) {
    setCursorShape(cursor.stopLine - cursor.startLine <= 2 ? kBlinkingUnderline : kBlinkingBlock);
  } else {
    curs_set(0);
  }
  refresh();
  if (cursor.visible)
    curs_set(1);
}

std::string TerminalPlatform::screenLeftBehind() const {
  const char* clear = terminalString("clear");
  const char* cup = terminalString("cup");
  std::string bytes = clear != nullptr ? withoutDelays(clear) : "";
  if (cup == nullptr)
    return bytes;
  const int top = std::max(0, (LINES - platform::kScreenRows) / 2);
  const int left = std::max(0, (COLS - platform::kScreenColumns) / 2);
  int lastRowWithText = 0;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string text;
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      const std::uint8_t code = screen_.cell(row, column).character;
      if (utf8_)
        platform::appendUtf8(text, platform::glyphOf(code));
      else
        text += kNearestAscii[code];
    }
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty())
      continue;
    bytes += withoutDelays(tiparm(cup, top + row - 1, left));
    bytes += text;
    lastRowWithText = row;
  }
  if (lastRowWithText > 0) {
    bytes += withoutDelays(tiparm(cup, top + lastRowWithText - 1, left));
    bytes += "\r\n";  // the terminal's modes are its own again: the line below, scrolled if need be
  }
  return bytes;
}

void TerminalPlatform::keepScreenShown() {
  if (shared_.resizePending || Clock::now() - lastShown_ >= platform::kKeepUpInterval)
    show();
}

void TerminalPlatform::setCursorShape(int shape) {
  char* setShape = tigetstr("Ss");
  if (shape == cursorShape_ || setShape == nullptr || setShape == reinterpret_cast<char*>(-1)) {
    return;
  }
  putp(tiparm(setShape, shape));
  std::fflush(stdout);  // putp writes through stdio, not through the screen's own buffer
  cursorShape_ = shape;
  shared_.cursorShapeChanged = shape != kTerminalsOwnShape;
}

}  // namespace terminal
