#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include "terminal/terminal_platform.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "lpt1/errno_codes.h"
#include "platform/failure.h"
#include "platform/outside_text.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminal_strings.h"

namespace terminal {

namespace {

// A terminal type the program cannot draw on is a setting refused at start, as an argument is.
[[noreturn]] void refuseTerminalType(const char* why) {
  const char* term = std::getenv("TERM");
  std::fprintf(stderr, "bclbl: %s \"%s\"\n", why,
               platform::escapeControlBytes(term ? term : "").c_str());
  std::exit(2);
}

void appendCapability(SignalSharedState& shared, const char* name) {
  const char* found = terminalString(name);
  if (found == nullptr)
    return;
  const std::string value = withoutDelays(found);
  std::size_t length = value.size();
  if (shared.restoreLength + length > shared.restoreBytes.size())
    return;
  std::memcpy(shared.restoreBytes.data() + shared.restoreLength, value.data(), length);
  shared.restoreLength += length;
}

}  // namespace

TerminalPlatform::TerminalPlatform(char** arguments, std::unique_ptr<platform::PrinterPort> printer)
    : printer_(std::move(printer)), arguments_(arguments) {
  std::setlocale(LC_ALL, "");
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("bclbl: needs a terminal on its standard input and output\n", stderr);
    std::exit(2);
  }
  shared_.haveFoundTermios = tcgetattr(STDIN_FILENO, &shared_.foundTermios) == 0;
  // Bytes above 127 are characters only in the codesets whose characters are known.
  const std::string_view codeset = nl_langinfo(CODESET);
  utf8_ = codeset == "UTF-8";
  decoder_ = KeyDecoder(utf8_                     ? KeyDecoder::Encoding::kUtf8
                        : codeset == "ISO-8859-1" ? KeyDecoder::Encoding::kLatin1
                                                  : KeyDecoder::Encoding::kAscii);
  // ESCDELAY in milliseconds, as ncurses reads it; a value that is not a number keeps 25.
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr) {
    char* end = nullptr;
    long milliseconds = std::strtol(delay, &end, 10);
    if (end != delay && *end == '\0' && milliseconds >= 0 && milliseconds <= 60'000) {
      escapeDelay_ = std::chrono::milliseconds(milliseconds);
    }
  }

  if (pipe2(shared_.wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("bclbl: pipe");
    std::exit(1);
  }
  // Installed before ncurses starts, so that ncurses leaves resizing to us.
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH})
    sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH})
    sigaction(signalNumber, &action, nullptr);
  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  fatal.sa_flags = SA_RESETHAND;
  sigemptyset(&fatal.sa_mask);
  for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT})
    sigaction(signalNumber, &fatal, nullptr);
  // Any other signal that would end the program by default ends it the same way, so that none
  // leaves the terminal raw; one the program was started with ignored stays ignored.
  std::vector<int> otherEndingSignals = {SIGILL,  SIGTRAP, SIGSYS,   SIGXCPU,   SIGXFSZ,
                                         SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGPROF,
                                         SIGIO,   SIGPWR,  SIGSTKFLT};
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
    otherEndingSignals.push_back(signalNumber);
  for (int signalNumber : otherEndingSignals) {
    struct sigaction found {};
    if (sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler == SIG_DFL)
      sigaction(signalNumber, &fatal, nullptr);
  }

  // ncurses takes LINES and COLUMNS before the terminal's own size, and one it cannot hold
  // would crash it: they are set to the terminal's size, within what is drawn (see show()).
  if (winsize size{};
      ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    setenv("LINES", std::to_string(std::min<int>(size.ws_row, kLargestShownSide)).c_str(), 1);
    setenv("COLUMNS", std::to_string(std::min<int>(size.ws_col, kLargestShownSide)).c_str(), 1);
  } else {
    unsetenv("LINES");
    unsetenv("COLUMNS");
  }
  if (int found = 0; setupterm(nullptr, STDOUT_FILENO, &found) != OK)
    refuseTerminalType("cannot use the terminal type");
  // Without cursor addressing (dumb, a printing terminal) the screen would come out as one
  // long line.
  if (char* cup = tigetstr("cup"); cup == nullptr || cup == reinterpret_cast<char*>(-1))
    refuseTerminalType("cannot place the cursor on the terminal type");
  shared_.restoreBytes[shared_.restoreLength++] =
      '\x18';  // cancels a sequence the handler cut short
  for (const char* name : {"sgr0", "cnorm", "rmcup"})
    appendCapability(shared_, name);
  if (char* setShape = tigetstr("Ss");
      setShape != nullptr && setShape != reinterpret_cast<char*>(-1)) {
    std::string_view reset = tiparm(setShape, kTerminalsOwnShape);
    shared_.shapeResetLength = std::min(reset.size(), shared_.shapeResetBytes.size());
    std::memcpy(shared_.shapeResetBytes.data(), reset.data(), shared_.shapeResetLength);
  }
  del_curterm(cur_term);

  shared_.terminalTaken = 1;
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    shared_.terminalTaken = 0;
    refuseTerminalType("cannot use the terminal type");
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

  bulletDrawn_ = lineDrawingHas('~');
  setUpColours();
  setUpKeys();
  printer_->setKeepUp([this] { keepScreenShown(); });
  int keyboardType = 0;
  consoleSpeaker_ = ioctl(STDOUT_FILENO, KDGKBTYPE, &keyboardType) == 0;
}

TerminalPlatform::~TerminalPlatform() {
  giveTerminalBack();
}

void TerminalPlatform::giveTerminalBack() {
  if (!inCurses_)
    return;
  inCurses_ = false;
  setCursorShape(kTerminalsOwnShape);
  endwin();
  if (shared_.haveFoundTermios)
    tcsetattr(STDIN_FILENO, TCSADRAIN, &shared_.foundTermios);
  shared_.terminalTaken = 0;
}

void TerminalPlatform::setEndReport(const std::string& line) {
  endReport_ = platform::escapeControlBytes(line);
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const std::string shown = endReport_ + "\n";
  const std::size_t length = std::min(shown.size(), shared_.endReportBytes.size());
  std::memcpy(shared_.endReportBytes.data(), shown.data(), length);
  shared_.endReportLength = static_cast<std::sig_atomic_t>(length);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalPlatform::endProgram(int exitStatus) {
  std::string left;
  if (keepScreenAtEnd_ && inCurses_) {
    show();
    left = screenLeftBehind();
  }
  giveTerminalBack();
  std::fwrite(left.data(), 1, left.size(), stdout);
  std::fflush(stdout);
  if (!endReport_.empty())
    std::fprintf(stderr, "%s\n", endReport_.c_str());
  if (std::string note = printer_->endNote(); !note.empty())
    std::fprintf(stderr, "bclbl: %s\n", platform::escapeControlBytes(note).c_str());
  std::fflush(stderr);
  printer_->close();
  std::exit(exitStatus);
}

void TerminalPlatform::endOnSignal(int signalNumber) {
  // Not endwin() and stdio: both wait for a terminal that may read nothing now. The cursor
  // goes to the last line first, as endwin() leaves it, for terminals without an alternate
  // screen (the Linux console), where the shell goes on below the drawing.
  inCurses_ = false;
  if (const char* cup = terminalString("cup"); cup != nullptr) {
    const std::string lastLine = withoutDelays(tiparm(cup, LINES - 1, 0));
    writeWithoutWaiting(STDOUT_FILENO, lastLine.data(), lastLine.size());
  }
  const std::string left = keepScreenAtEnd_ ? screenLeftBehind() : std::string();
  giveTerminalBackAtOnce();
  writeWithoutWaiting(STDOUT_FILENO, left.data(), left.size());
  writeEndReportAtOnce();
  printer_->close();
  _exit(128 + signalNumber);
}

void TerminalPlatform::restartProgram() {
  giveTerminalBack();
  printer_->close();
  std::fflush(nullptr);
  execv("/proc/self/exe", arguments_);
  int errorNumber = errno;
  inCurses_ = true;
  shared_.terminalTaken = 1;
  redrawAll_ = true;
  show();
  platform::raiseFailure(
      lpt1::errorCodeForErrno(errorNumber, lpt1::Channel::kProgramFile),
      std::string("cannot start /proc/self/exe anew: ") + std::strerror(errorNumber));
}

}  // namespace terminal
