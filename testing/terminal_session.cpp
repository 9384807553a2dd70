/*
 * Runs a program in a child process on a pseudo-terminal and shows its output on a libvterm
 * emulator, so that tests can type keys and look at the resulting screen. Output moves only when a
 * test calls in: readOutput polls the terminal, the error pipe and the process handle, and most
 * waits are loops around it. The exit status, once set, tells those loops that the program is
 * gone. At the end of the chain the emulator's cells are turned back into a PC text screen and
 * compared with a fixture or an expected screen.
 */
#include "testing/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/code_page_437.h"
#include "testing/screen_fixture.h"

namespace testing_support {

// libvterm calls these plain functions with the user pointer it was given, which is the session.
// They run while readOutput hands bytes to the emulator, so the session's fields are up to date
// when it returns.
struct EmulatorCallbacks {
  static int setTerminalProperty(VTermProp property, VTermValue* value, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE)
      session->cursorVisible_ = value->boolean;
    if (property == VTERM_PROP_ALTSCREEN)
      session->alternateScreen_ = value->boolean;
    if (property == VTERM_PROP_CURSORSHAPE) {
      session->underlineCursor_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE;
    }
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<TerminalSession*>(user)->bells_;
    return 1;
  }
  // Answers the terminal sends back (to queries of its state) go to the program.
  static void answer(const char* bytes, std::size_t length, void* user) {
    auto* session = static_cast<TerminalSession*>(user);
    while (length > 0) {
      // A short write goes on with the rest; on an error, a full terminal input among them, the
      // rest of the answer is dropped.
      ssize_t written = write(session->master_, bytes, length);
      if (written <= 0)
        return;
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
  }
};

namespace {

// The order is that of the library's struct, and null entries are not called. The emulator keeps a
// pointer to this table, so it must outlive every session.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, EmulatorCallbacks::setTerminalProperty, EmulatorCallbacks::bell,
    nullptr, nullptr, nullptr,
};

// Reads errno, so it must come straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The pointers lead into the caller's strings, which must stay alive and unchanged until execve;
// the closing null marks the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Gives -1 for the terminal's default colour and for a direct RGB colour, so callers must test for
// it before they use the index.
int colourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour))
    return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour))
    return colour.indexed.idx;
  return -1;
}

// The terminal's palette (red 1, blue 4) to the PC's (blue 1, red 4): bits 0 and 2 swap.
int pcColour(int terminalColour) {
  // The mask 0xA keeps green and brightness in place. Bright blue, 12 in the terminal, becomes 8 +
  // 1 = 9, and any bit above the lowest four is dropped.
  return (terminalColour & 0xA) | ((terminalColour & 1) << 2) | ((terminalColour >> 2) & 1);
}

}  // namespace

TerminalSession::TerminalSession(const std::string& program, Options options)
    : rows_(options.rows), columns_(options.columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int slave = -1;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0)
    fail("openpty");
  // Taken before the program can change anything; modesGivenBack compares against it.
  tcgetattr(slave, &modesAtStart_);
  // Standard error gets a pipe of its own, so that messages do not land on the screen. The
  // close-on-exec flag shuts both original ends in the program, while the copy made by dup2 stays
  // open.
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0)
    fail("pipe");

  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> environment = options.environment;
  // The program sees only the environment given in the options, plus these two variables where the
  // options do not set them.
  for (const char* inherited : {"PATH", "HOME"}) {
    const char* value = std::getenv(inherited);
    std::string prefix = std::string(inherited) + "=";
    bool given = std::any_of(environment.begin(), environment.end(),
                             [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value != nullptr && !given)
      environment.push_back(prefix + value);
  }
  // Built before the fork, so that the child has no memory to allocate before execve.
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<char*> envp = pointersTo(environment);

  pid_ = fork();
  if (pid_ < 0)
    fail("fork");
  if (pid_ == 0) {
    // Only the leader of a session without a terminal can take one, so setsid must come before
    // TIOCSCTTY. With the terminal as its own, the program gets the signals for a resize and a
    // hang-up.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(errorPipe[1], STDERR_FILENO);
    if (slave > STDERR_FILENO)
      close(slave);
    close(master_);
    // An exit status of 126 means the working directory could not be entered, 127 that the program
    // could not be started. _exit leaves the exit handlers copied from the parent unrun.
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The slave stays open here as well, so that the modes the program leaves behind can be
  // read after it has ended (a pty's modes are reset when its last user closes it).
  slave_ = slave;
  close(errorPipe[1]);
  errorPipe_ = errorPipe[0];
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(errorPipe_, F_SETFL, fcntl(errorPipe_, F_GETFL) | O_NONBLOCK);
  // This descriptor becomes readable when the process ends, so one poll can wait for output and
  // for the end together.
  processHandle_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (processHandle_ < 0)
    fail("pidfd_open");

  emulator_ = vterm_new(rows_, columns_);
  vterm_set_utf8(emulator_, 1);
  vterm_output_set_callback(emulator_, EmulatorCallbacks::answer, this);
  emulatorScreen_ = vterm_obtain_screen(emulator_);
  vterm_screen_set_callbacks(emulatorScreen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(emulatorScreen_, 1);
  // The reset readies the screen for input and comes after the callbacks are set, so that the
  // starting properties reach the session.
  vterm_screen_reset(emulatorScreen_, 1);
}

TerminalSession::~TerminalSession() {
  // A process already reaped is left alone, since its number may belong to another by now.
  // Otherwise it is killed and waited for, so that no zombie stays behind.
  if (!exitStatus_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_, slave_, errorPipe_, processHandle_}) {
    if (fd >= 0)
      close(fd);
  }
  vterm_free(emulator_);
}

void TerminalSession::type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      // The terminal may take only part of the bytes; the loop goes on with the remainder.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      readOutput(10);  // the program's input is full: let it go on writing its output
    } else {
      return;
    }
  }
}

void TerminalSession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  // The emulator changes first, so it has the new size before the program, told by the signal that
  // TIOCSWINSZ causes, draws again.
  vterm_set_size(emulator_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::sendSignal(int signalNumber) {
  kill(pid_, signalNumber);
}

// Closing the master hangs up the terminal for the program. The value -1 keeps the destructor from
// closing a descriptor twice, and from here on modesGivenBack returns false.
void TerminalSession::hangUp() {
  close(master_);
  master_ = -1;
  close(slave_);
  slave_ = -1;
  outputEnded_ = true;
}

// Does one round of polling and returns true when it read something or saw the process end.
// Callers repeat it with a time-out of 0 until it returns false, which drains what is there. poll
// skips entries with a negative descriptor, so finished sources no longer wake it.
bool TerminalSession::readOutput(int timeoutMs) {
  pollfd watched[3] = {{master_, POLLIN, 0}, {errorPipe_, POLLIN, 0}, {processHandle_, POLLIN, 0}};
  if (outputEnded_)
    watched[0].fd = -1;
  if (exitStatus_)
    watched[2].fd = -1;
  if (poll(watched, 3, timeoutMs) <= 0)
    return false;
  bool progress = false;
  char bytes[8192];
  if (watched[0].revents != 0) {
    ssize_t count = read(master_, bytes, sizeof bytes);
    if (count > 0) {
      vterm_input_write(emulator_, bytes, static_cast<std::size_t>(count));
      progress = true;
    } else if (count == 0 || errno != EAGAIN) {
      outputEnded_ = true;
    }
  }
  if (watched[1].revents != 0) {
    ssize_t count = read(errorPipe_, bytes, sizeof bytes);
    if (count > 0) {
      errorOutput_.append(bytes, static_cast<std::size_t>(count));
      progress = true;
    }
  }
  if (watched[2].revents != 0) {
    reap();
    // Counting the end as progress gives the draining loops another round, so that output written
    // just before the exit is still read.
    progress = true;
  }
  return progress;
}

// WNOHANG keeps this from blocking if the process is still running. Death by a signal is stored as
// 128 plus its number, as shells do: SIGKILL, 9, gives 137.
void TerminalSession::reap() {
  if (exitStatus_)
    return;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_)
    return;
  killedBySignal_ = WIFSIGNALED(status);
  exitStatus_ = killedBySignal_ ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool TerminalSession::waitFor(const std::function<bool()>& condition,
                              std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    while (readOutput(0)) {
    }
    // Tested before the exit status, so a program that shows the awaited screen and then ends
    // still counts. It is also tested at least once when the deadline is 0.
    if (condition())
      return true;
    if (exitStatus_)
      return false;  // the program has ended and all its output is read
    // Rounding up turns a last 0.4 ms into 1; rounding down would give 0 and make the loop spin
    // until the end.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // Sleeps until one of the sources has news, so the condition should depend on what readOutput
    // changes.
    readOutput(static_cast<int>(left.count()));
  }
}

// Each row ends in a newline after its padding, so text that runs over two rows must contain both
// to be found.
bool TerminalSession::waitForText(std::string_view text, std::chrono::milliseconds deadline) {
  return waitFor([&] { return screenText().find(text) != std::string::npos; }, deadline);
}

namespace {

// True while the process sits in poll() or ppoll() with no time-out, as the kernel shows the
// system call it is blocked in: its number, then its arguments.
bool blockedInPollWithoutTimeout(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fds, count, timeout;
  // A process that is running rather than blocked has the word "running" here, so reading a number
  // fails and the answer is false.
  if (!(file >> number >> fds >> count >> timeout))
    return false;
  unsigned long long timeoutValue = std::strtoull(timeout.c_str(), nullptr, 16);
#ifdef SYS_poll
  // The time-out is an int, but the kernel shows the whole register. The cast makes -1 of both
  // 0xffffffff and 0xffffffffffffffff.
  if (number == SYS_poll)
    return static_cast<int>(timeoutValue) == -1;
#endif
  // The third argument of ppoll is a pointer to the time-out, and null means to wait without end.
  return number == SYS_ppoll && timeoutValue == 0;
}

}  // namespace

bool TerminalSession::waitUntilWaitingForKey(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    while (readOutput(0)) {
    }
    if (blockedInPollWithoutTimeout(pid_))
      return true;
    if (exitStatus_ || std::chrono::steady_clock::now() >= end)
      return false;
    // Going to sleep in poll sends no event, so the state is looked at again after 2 ms at most.
    readOutput(2);
  }
}

// Empty when the deadline passes first. Output is drained either way, so the screen can be
// examined afterwards.
std::optional<int> TerminalSession::waitForExit(std::chrono::milliseconds deadline) {
  waitFor([&] { return exitStatus_.has_value(); }, deadline);
  while (readOutput(0)) {
  }
  return exitStatus_;
}

// Polls the process handle alone and leaves the output in the terminal. A program that writes more
// than the terminal can hold blocks, and the result is then empty at the deadline.
std::optional<int> TerminalSession::waitForExitWithoutReading(std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!exitStatus_) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    pollfd ended = {processHandle_, POLLIN, 0};
    if (poll(&ended, 1, static_cast<int>(left.count())) > 0)
      reap();
  }
  return exitStatus_;
}

// Rows and columns count from 1 here and from 0 in libvterm. A cell never written holds 0 and is
// given as a space; of a glyph with combining marks only the first code point is kept.
TerminalCell TerminalSession::cell(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(emulatorScreen_, VTermPos{row - 1, column - 1}, &cell);
  TerminalCell shown;
  shown.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  shown.foreground = colourIndex(cell.fg, true);
  shown.background = colourIndex(cell.bg, false);
  shown.bold = cell.attrs.bold;
  shown.blink = cell.attrs.blink;
  shown.reverse = cell.attrs.reverse;
  shown.underline = cell.attrs.underline != 0;
  return shown;
}

std::string TerminalSession::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column)
    platform::appendUtf8(text, cell(row, column).glyph);
  return text;
}

std::string TerminalSession::screenText() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row)
    text += rowText(row) + "\n";
  return text;
}

int TerminalSession::cursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_), &position);
  return position.row + 1;
}

int TerminalSession::cursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_), &position);
  return position.col + 1;
}

bool TerminalSession::modesGivenBack() const {
  termios now{};
  if (slave_ < 0 || tcgetattr(slave_, &now) != 0)
    return false;
  // Compared field by field, so that padding and line speeds in the struct play no part.
  return now.c_iflag == modesAtStart_.c_iflag && now.c_oflag == modesAtStart_.c_oflag &&
         now.c_cflag == modesAtStart_.c_cflag && now.c_lflag == modesAtStart_.c_lflag &&
         std::memcmp(now.c_cc, modesAtStart_.c_cc, sizeof now.c_cc) == 0;
}

platform::TextScreen gridOf(const TerminalSession& session) {
  // The PC screen is taken to be centred. A terminal of 30 rows and 100 columns gives top 2 and
  // left 10, so PC cell 1,1 is read from terminal cell 3,11.
  int top = std::max(0, (session.rows() - platform::kScreenRows) / 2);
  int left = std::max(0, (session.columns() - platform::kScreenColumns) / 2);
  int border = 0;
  if (top > 0 || left > 0) {
    // With a margin on some side, the terminal's corner lies outside the PC screen and shows the
    // border colour; without one the border stays 0.
    TerminalCell outside = session.cell(1, 1);
    border = outside.background < 0 ? 0 : pcColour(outside.background & 15);
  }
  platform::TextScreen screen;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      TerminalCell shown = session.cell(top + row, left + column);
      // Default colours become light grey, 7, on black, 0, as on a PC in text mode.
      int foreground = shown.foreground < 0 ? 7 : pcColour(shown.foreground & 15);
      int background = shown.background < 0 ? 0 : pcColour(shown.background & 7);
      if (shown.reverse)
        std::swap(foreground, background);
      // Bold comes after the swap, so it brightens the colour the glyph is really drawn in.
      if (shown.bold)
        foreground |= 8;
      screen.setColours(foreground + (shown.blink ? 16 : 0), background, border);
      screen.locate(row, column);
      screen.write(platform::codePage437Of(shown.glyph).value_or('?'));
    }
  }
  // Placed after the cells, because writing them moves the cursor. The margin is taken off to get
  // back to PC coordinates.
  screen.locate(session.cursorRow() - top, session.cursorColumn() - left);
  if (session.cursorVisible()) {
    screen.showCursor(6, 7);
  } else {
    screen.hideCursor();
  }
  return screen;
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

::testing::AssertionResult differences(const std::string& want, const std::string& got) {
  std::vector<std::string> wanted = linesOf(want);
  std::vector<std::string> shown = linesOf(got);
  auto failure = ::testing::AssertionFailure();
  failure << "the terminal does not show the expected screen:\n";
  for (std::size_t line = 0; line < std::max(wanted.size(), shown.size()); ++line) {
    std::string a = line < wanted.size() ? wanted[line] : "";
    std::string b = line < shown.size() ? shown[line] : "";
    if (a != b)
      failure << "line " << line + 1 << "\n  want:  " << a << "\n  shown: " << b << "\n";
  }
  return failure;
}

}  // namespace

::testing::AssertionResult waitForFixture(TerminalSession& session, const std::string& name,
                                          std::chrono::milliseconds deadline) {
  // On success nothing is written. After a time-out matchesFixture looks once more, reports the
  // differences and leaves the screen in a file, or renews the fixture when asked to.
  if (session.waitFor([&] { return showsFixture(gridOf(session), name); }, deadline)) {
    return ::testing::AssertionSuccess();
  }
  return matchesFixture(gridOf(session), name);
}

::testing::AssertionResult waitForScreen(TerminalSession& session,
                                         const platform::TextScreen& expected,
                                         std::chrono::milliseconds deadline) {
  // This text holds glyphs and attributes only, so a different cursor or border does not count as
  // a difference.
  std::string want = screenText(expected);
  if (session.waitFor([&] { return screenText(gridOf(session)) == want; }, deadline)) {
    return ::testing::AssertionSuccess();
  }
  return differences(want, screenText(gridOf(session)));
}

}  // namespace testing_support
