#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "platform/terminal_platform.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/code_page_437.h"
#include "platform/errno_codes.h"
#include "platform/failure.h"

namespace platform {

namespace {

// What the signal handlers share with the program. A signal that arrives while the program
// waits is taken by the wait, which ends the program in order; one that arrives while it
// works (printing, say) gives the terminal back at once from the handler, with system calls
// that are safe there.
volatile std::sig_atomic_t waitingForInput = 0;
volatile std::sig_atomic_t pendingSignal = 0;
volatile std::sig_atomic_t resizePending = 0;
int wakePipe[2] = {-1, -1};
termios foundTermios{};
bool haveFoundTermios = false;
std::array<char, 512> restoreBytes{};
std::size_t restoreLength = 0;
// The terminal's own cursor shape, to be put back once the program has set one.
volatile std::sig_atomic_t cursorShapeChanged = 0;
std::array<char, 32> shapeResetBytes{};
std::size_t shapeResetLength = 0;

void onSignal(int signalNumber) {
  int savedErrno = errno;
  if (signalNumber == SIGWINCH) {
    resizePending = 1;
  } else if (waitingForInput) {
    pendingSignal = signalNumber;
  } else {
    ssize_t ignored = write(STDOUT_FILENO, restoreBytes.data(), restoreLength);
    if (cursorShapeChanged)
      ignored = write(STDOUT_FILENO, shapeResetBytes.data(), shapeResetLength);
    (void)ignored;
    if (haveFoundTermios)
      tcsetattr(STDIN_FILENO, TCSANOW, &foundTermios);
    _exit(128 + signalNumber);
  }
  char wake = 1;
  ssize_t ignored = write(wakePipe[1], &wake, 1);
  (void)ignored;
  errno = savedErrno;
}

void appendCapability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1))
    return;
  std::size_t length = std::strlen(value);
  if (restoreLength + length > restoreBytes.size())
    return;
  std::memcpy(restoreBytes.data() + restoreLength, value, length);
  restoreLength += length;
}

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
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
static_assert(kNearestAscii.size() == 256);

// The character and attributes that show one code page 437 byte on this terminal.
struct Shown {
  wchar_t character;
  attr_t attributes;
};

Shown shownGlyph(std::uint8_t code, bool utf8) {
  if (utf8)
    return {static_cast<wchar_t>(glyphOf(code)), A_NORMAL};
  chtype drawing = 0;
  if (code >= 176 && code <= 178)
    drawing = ACS_CKBOARD;
  if (code >= 179 && code <= 218)
    drawing = lineDrawingOf(kBoxArms[code - 179]);
  if (code >= 219 && code <= 223)
    drawing = ACS_BLOCK;
  if (drawing != 0) {
    return {static_cast<wchar_t>(drawing & A_CHARTEXT),
            static_cast<attr_t>(drawing & A_ATTRIBUTES)};
  }
  return {static_cast<wchar_t>(kNearestAscii[code]), A_NORMAL};
}

}  // namespace

TerminalPlatform::TerminalPlatform(char** arguments, std::unique_ptr<PrinterPort> printer)
    : printer_(std::move(printer)), arguments_(arguments) {
  std::setlocale(LC_ALL, "");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("bclbl: needs a terminal on its standard input and output\n", stderr);
    std::exit(1);
  }
  haveFoundTermios = tcgetattr(STDIN_FILENO, &foundTermios) == 0;
  utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  decoder_ = KeyDecoder(utf8_ ? KeyDecoder::Encoding::kUtf8 : KeyDecoder::Encoding::kLatin1);
  // ESCDELAY in milliseconds, as ncurses reads it; a value that is not a number keeps 25.
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr) {
    char* end = nullptr;
    long milliseconds = std::strtol(delay, &end, 10);
    if (end != delay && *end == '\0' && milliseconds >= 0 && milliseconds <= 60'000) {
      escapeDelay_ = std::chrono::milliseconds(milliseconds);
    }
  }

  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("bclbl: pipe");
    std::exit(1);
  }
  // Installed before ncurses starts, so that ncurses leaves resizing to us.
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGWINCH})
    sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGWINCH})
    sigaction(signalNumber, &action, nullptr);

  if (newterm(nullptr, stdout, stdin) == nullptr) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "bclbl: cannot use the terminal type \"%s\"\n", term ? term : "");
    std::exit(1);
  }
  inCurses_ = true;
  raw();
  noecho();
  nonl();
  // Eight-bit input for UTF-8, without meta(), which would switch the terminal's Alt key to
  // setting the eighth bit (smm) instead of sending Escape first.
  if (termios modes{}; tcgetattr(STDIN_FILENO, &modes) == 0 && (modes.c_iflag & ISTRIP)) {
    modes.c_iflag &= ~ISTRIP;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
    def_prog_mode();
  }
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  typeahead(-1);  // a refresh is never cut short by keys waiting

  restoreBytes[restoreLength++] = '\x18';  // cancels a sequence the handler cut short
  for (const char* name : {"sgr0", "cnorm", "rmcup"})
    appendCapability(name);
  if (char* setShape = tigetstr("Ss");
      setShape != nullptr && setShape != reinterpret_cast<char*>(-1)) {
    std::string_view reset = tiparm(setShape, kTerminalsOwnShape);
    shapeResetLength = std::min(reset.size(), shapeResetBytes.size());
    std::memcpy(shapeResetBytes.data(), reset.data(), shapeResetLength);
  }

  setUpColours();
  setUpKeys();
  int keyboardType = 0;
  consoleSpeaker_ = ioctl(STDOUT_FILENO, KDGKBTYPE, &keyboardType) == 0;
}

TerminalPlatform::~TerminalPlatform() {
  giveTerminalBack();
}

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

void TerminalPlatform::setUpKeys() {
  struct Capability {
    const char* name;
    Key key;
  };
  static constexpr Capability kCapabilities[] = {
      {"kcuu1", Key::scan(scan_codes::kUp)},
      {"kcud1", Key::scan(scan_codes::kDown)},
      {"kcub1", Key::scan(scan_codes::kLeft)},
      {"kcuf1", Key::scan(scan_codes::kRight)},
      {"khome", Key::scan(scan_codes::kHome)},
      {"kend", Key::scan(scan_codes::kEnd)},
      {"kich1", Key::scan(scan_codes::kInsert)},
      {"kdch1", Key::scan(scan_codes::kDelete)},
      {"kpp", Key::scan(scan_codes::kPageUp)},
      {"knp", Key::scan(scan_codes::kPageDown)},
      {"kf1", Key::scan(59)},
      {"kf2", Key::scan(60)},
      {"kf3", Key::scan(61)},
      {"kf4", Key::scan(62)},
      {"kf5", Key::scan(63)},
      {"kf6", Key::scan(64)},
      {"kf7", Key::scan(65)},
      {"kf8", Key::scan(66)},
      {"kf9", Key::scan(67)},
      {"kf10", Key::scan(68)},
      {"kf11", Key::scan(scan_codes::kF11)},
      {"kf12", Key::scan(scan_codes::kF12)},
  };
  for (const Capability& capability : kCapabilities) {
    char* value = tigetstr(capability.name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1) || value[0] != '\x1B')
      continue;
    decoder_.addSequence(value, capability.key);
  }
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
  std::array<cchar_t, kScreenColumns> cells{};
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = screen_.cell(row, column);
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
    Shown shown = shownGlyph(character, utf8_);
    wchar_t text[2] = {shown.character, L'\0'};
    setcchar(&cells[column - 1], text, attributes | shown.attributes, pair, nullptr);
  }
  // Put into the window without moving the cursor, so that the last cell of the terminal
  // is written like any other (adding a character there reports an error for the cursor
  // that cannot move on, although the cell was written).
  mvadd_wchnstr(top + row - 1, left, cells.data(), kScreenColumns);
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
    if (line < top || line >= top + kScreenRows) {
      mvadd_wchnstr(line, 0, blanks.data(), COLS);
    } else {
      mvadd_wchnstr(line, 0, blanks.data(), left);
      mvadd_wchnstr(line, left + kScreenColumns, blanks.data(), COLS - left - kScreenColumns);
    }
  }
  shownBorder_ = screen_.border();
}

void TerminalPlatform::showTooSmallNotice() {
  std::wstring size = std::to_wstring(COLS) + (utf8_ ? L" × " : L" x ") + std::to_wstring(LINES);
  std::wstring lines[] = {L"bclbl needs a terminal",
                          utf8_ ? L"of at least 80 × 25;" : L"of at least 80 x 25;",
                          L"this one is " + size + L"."};
  erase();
  int first = std::max(0, (LINES - 3) / 2);
  for (int i = 0; i < 3 && first + i < LINES; ++i) {
    int column = std::max(0, (COLS - static_cast<int>(lines[i].size())) / 2);
    mvaddnwstr(first + i, column, lines[i].c_str(), COLS - column);
  }
  curs_set(0);
  refresh();
}

void TerminalPlatform::show() {
  if (!inCurses_)
    return;
  if (resizePending) {
    resizePending = 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    redrawAll_ = true;
  }
  if (LINES < kScreenRows || COLS < kScreenColumns) {
    if (!tooSmall_ || redrawAll_)
      showTooSmallNotice();
    tooSmall_ = true;
    redrawAll_ = false;
    return;
  }
  if (tooSmall_)
    redrawAll_ = true;
  tooSmall_ = false;
  int top = (LINES - kScreenRows) / 2;
  int left = (COLS - kScreenColumns) / 2;
  std::uint32_t rows = screen_.takeChangedRows();
  if (redrawAll_) {
    rows = (1u << kScreenRows) - 1;
    clearok(curscr, TRUE);
  }
  if (redrawAll_ || screen_.border() != shownBorder_)
    drawBorder(top, left);
  redrawAll_ = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (rows & (1u << (row - 1)))
      drawRow(row, top, left);
  }
  const Cursor& cursor = screen_.cursor();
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

void TerminalPlatform::setCursorShape(int shape) {
  char* setShape = tigetstr("Ss");
  if (shape == cursorShape_ || setShape == nullptr || setShape == reinterpret_cast<char*>(-1)) {
    return;
  }
  putp(tiparm(setShape, shape));
  std::fflush(stdout);  // putp writes through stdio, not through the screen's own buffer
  cursorShape_ = shape;
  cursorShapeChanged = shape != kTerminalsOwnShape;
}

void TerminalPlatform::takeSignals() {
  if (int signalNumber = pendingSignal; signalNumber != 0) {
    pendingSignal = 0;
    endProgram(128 + signalNumber);
  }
}

void TerminalPlatform::readInput() {
  std::array<char, 4096> bytes;
  ssize_t count = read(STDIN_FILENO, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    lastInput_ = Clock::now();
    return;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN))
    return;
  endProgram(128 + SIGHUP);  // the terminal has gone
}

void TerminalPlatform::pump(std::optional<Clock::time_point> deadline, bool untilKey) {
  for (;;) {
    if (untilKey && decoder_.hasKey())
      return;
    Clock::time_point now = Clock::now();
    if (deadline && now >= *deadline)
      return;
    std::optional<Clock::time_point> wakeAt = deadline;
    if (decoder_.awaitsPause()) {
      Clock::time_point pauseAt = lastInput_ + escapeDelay_;
      if (now >= pauseAt) {
        decoder_.inputPaused();
        continue;
      }
      wakeAt = wakeAt ? std::min(*wakeAt, pauseAt) : pauseAt;
    }
    int timeoutMs = -1;
    if (wakeAt) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now);
      timeoutMs = static_cast<int>(std::min<long long>(wait.count(), 60'000));
    }
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    waitingForInput = 1;
    takeSignals();
    int ready = poll(watched, 2, timeoutMs);
    waitingForInput = 0;
    takeSignals();
    if (ready < 0)
      continue;
    if (watched[1].revents & POLLIN) {
      char drained[64];
      while (read(wakePipe[0], drained, sizeof drained) > 0) {
      }
    }
    if (resizePending)
      show();
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
      readInput();
  }
}

std::optional<Key> TerminalPlatform::pollKey() {
  for (int reads = 0; reads < 64; ++reads) {
    pollfd watched = {STDIN_FILENO, POLLIN, 0};
    if (poll(&watched, 1, 0) <= 0 || watched.revents == 0)
      break;
    readInput();
  }
  if (decoder_.awaitsPause() && Clock::now() >= lastInput_ + escapeDelay_)
    decoder_.inputPaused();
  return decoder_.nextKey();
}

Key TerminalPlatform::waitKey() {
  // A key already decoded (the rest of a scanner's burst) needs no wait, so the screen is
  // drawn once the burst is taken, not once for every character of it.
  if (!decoder_.hasKey())
    show();
  pump(std::nullopt, true);
  return *decoder_.nextKey();
}

void TerminalPlatform::waitSeconds(int seconds) {
  show();
  pump(Clock::now() + std::chrono::seconds(seconds), false);
}

void TerminalPlatform::playTones(std::span<const Tone> tones) {
  show();
  Clock::time_point end = Clock::now();
  if (!consoleSpeaker_)
    beep();
  for (const Tone& tone : tones) {
    if (consoleSpeaker_ && tone.frequencyHz > 0) {
      // The console's tone generator counts a 1193180 Hz clock and stops by itself.
      unsigned long period = 1193180 / static_cast<unsigned long>(tone.frequencyHz);
      unsigned long request =
          (static_cast<unsigned long>(tone.durationMs) << 16) | (period & 0xFFFF);
      if (ioctl(STDOUT_FILENO, KDMKTONE, request) != 0) {
        consoleSpeaker_ = false;
        beep();
      }
    }
    end += std::chrono::milliseconds(tone.durationMs);
    pump(end, false);
  }
}

void TerminalPlatform::giveTerminalBack() {
  if (!inCurses_)
    return;
  inCurses_ = false;
  setCursorShape(kTerminalsOwnShape);
  endwin();
  if (haveFoundTermios)
    tcsetattr(STDIN_FILENO, TCSADRAIN, &foundTermios);
}

void TerminalPlatform::endProgram(int exitStatus) {
  giveTerminalBack();
  if (!endReport_.empty())
    std::fprintf(stderr, "%s\n", endReport_.c_str());
  std::fflush(stderr);
  printer_->close();
  std::exit(exitStatus);
}

void TerminalPlatform::restartProgram() {
  giveTerminalBack();
  printer_->close();
  std::fflush(nullptr);
  execv("/proc/self/exe", arguments_);
  int errorNumber = errno;
  inCurses_ = true;
  redrawAll_ = true;
  show();
  raiseFailure(errorCodeForErrno(errorNumber, Channel::kProgramFile),
               std::string("cannot start /proc/self/exe anew: ") + std::strerror(errorNumber));
}

}  // namespace platform
