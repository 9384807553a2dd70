// The real bclbl in a real terminal emulator: what an operator sees, key by key.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/entry_screen_probes.h"
#include "testing/screen_fixture.h"
#include "testing/terminal_session.h"
#include "testing/unprivileged_run.h"

namespace testing_support {
namespace {

constexpr char kEscape[] = "\x1b";

/// A folder of the test's own, which LPT1 is pointed into.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bclbl-terminal-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class RealProgram : public ::testing::Test {
 protected:
  TerminalSession::Options options(int rows = 25, int columns = 80,
                                   std::vector<std::string> extra = {}) {
    TerminalSession::Options options;
    options.rows = rows;
    options.columns = columns;
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8",
                           "BCLBL_LPT1=" + scratch.path() + "/lpt1.prn"};
    for (const std::string& entry : extra) {
      std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(options.environment,
                    [&](const std::string& given) { return given.starts_with(name); });
      options.environment.push_back(entry);
    }
    options.workingDirectory = scratch.path();
    return options;
  }

  // Title, information screen, then the four menus opened with hot keys.
  void walkToAllFourMenus(TerminalSession& session) {
    ASSERT_TRUE(waitForFixture(session, "title_screen"));
    session.type("x");
    ASSERT_TRUE(waitForFixture(session, "information_screen"));
    session.type("x");
    ASSERT_TRUE(waitForFixture(session, "printer_menu_afresh"));
    ASSERT_TRUE(session.waitUntilWaitingForKey());
    session.type("2dw");
    ASSERT_TRUE(waitForFixture(session, "menu_screen"));
  }

  // Escape removes the size, check-character and text-line menus one by one. Each Escape waits
  // for its menu to go: an Escape with a key right behind it is that key with Alt.
  void backToThePrinterMenu(TerminalSession& session) {
    for (const char* lastMenu : {"Bar Code Size:", "Modulus 43", "Print a Text Line"}) {
      session.type(kEscape);
      ASSERT_TRUE(session.waitFor([&] {
        return glyphText(gridOf(session)).find(lastMenu) == std::string::npos;
      })) << lastMenu
          << "\n"
          << session.screenText();
    }
  }

  void expectTerminalGivenBack(TerminalSession& session) {
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_TRUE(session.cursorVisible());
    EXPECT_FALSE(session.underlineCursor());
    EXPECT_TRUE(session.modesGivenBack());
  }

  ScratchFolder scratch;
};

TEST_F(RealProgram, OpeningScreensMenusAndQuit) {
  TerminalSession session(BCLBL_PROGRAM, options());
  walkToAllFourMenus(session);
  backToThePrinterMenu(session);
  session.type("q");  // Quit/DOS
  EXPECT_EQ(session.waitForExit(), 0);
  expectTerminalGivenBack(session);
  EXPECT_EQ(session.errorOutput(), "");
}

// Quit/DOS clears the whole screen, and the program ends on it: on a terminal without an
// alternate screen the menus are gone, and on one with it the shell's earlier lines as well.
TEST_F(RealProgram, QuitLeavesTheTerminalBlankOnEveryTerminal) {
  for (const char* term : {"TERM=vt100", "TERM=linux", "TERM=xterm-256color"}) {
    SCOPED_TRACE(term);
    TerminalSession::Options started = options(25, 80, {term});
    started.arguments = {"-c", std::string("echo the shell was here; exec ") + BCLBL_PROGRAM};
    TerminalSession session("/bin/sh", started);
    ASSERT_TRUE(walkToThePrinterMenu(session));
    session.type("q");
    EXPECT_EQ(session.waitForExit(), 0);
    std::string blank;
    for (int row = 1; row <= 25; ++row)
      blank += std::string(80, ' ') + "\n";
    EXPECT_EQ(session.screenText(), blank);
    EXPECT_EQ(session.cursorRow(), 1);
    EXPECT_EQ(session.cursorColumn(), 1);
    EXPECT_TRUE(session.modesGivenBack());
  }
}

TEST_F(RealProgram, EscapeTwiceInThePrinterMenuEnds) {
  TerminalSession session(BCLBL_PROGRAM, options());
  ASSERT_TRUE(waitForFixture(session, "title_screen"));
  session.type("\x1b[A");  // an extended key dismisses a screen like any other
  ASSERT_TRUE(waitForFixture(session, "information_screen"));
  session.type("x");
  ASSERT_TRUE(waitForFixture(session, "printer_menu_afresh"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type(kEscape);
  ASSERT_TRUE(
      session.waitFor([&] { return !showsFixture(gridOf(session), "printer_menu_afresh"); }));
  session.type(kEscape);
  EXPECT_EQ(session.waitForExit(), 0);
  expectTerminalGivenBack(session);
}

TEST_F(RealProgram, CentredInALargerTerminalWithTheBorderAround) {
  TerminalSession session(BCLBL_PROGRAM, options(30, 100));
  walkToAllFourMenus(session);
  for (auto [row, column] : {std::pair{1, 1}, {30, 100}, {15, 5}, {15, 95}}) {
    EXPECT_EQ(session.cell(row, column).background, 4) << row << "," << column;  // blue
  }
  backToThePrinterMenu(session);
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
}

TEST_F(RealProgram, ATerminalTooSmallShowsANoticeUntilItGrows) {
  TerminalSession session(BCLBL_PROGRAM, options(24, 80));
  ASSERT_TRUE(session.waitForText("at least 80 × 25")) << session.screenText();
  session.resize(25, 80);
  ASSERT_TRUE(waitForFixture(session, "title_screen"));
  session.type("x");
  ASSERT_TRUE(waitForFixture(session, "information_screen"));
  session.resize(25, 79);
  ASSERT_TRUE(session.waitForText("this one is 79 × 25."));
  // Keys do nothing while the screen cannot be seen: the hidden screen is not passed.
  session.type("xq");
  EXPECT_TRUE(session.waitFor([&] { return session.bells() == 2; }));
  session.resize(27, 90);
  EXPECT_TRUE(waitForFixture(session, "information_screen"));
  EXPECT_EQ(session.bells(), 2);
}

// A monochrome fixture holds the PC's attributes, which a terminal without colours shows as
// normal and reverse video: the glyphs must match, and reverse video stand exactly where the
// fixture has a light grey background.
::testing::AssertionResult showsMonochromeFixture(TerminalSession& session,
                                                  const std::string& name) {
  std::ifstream in(std::string(BCLBL_FIXTURE_DIR) + "/" + name + ".txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  if (lines.size() < 51)
    return ::testing::AssertionFailure() << "no attributes in fixture " << name;
  std::string glyphs;
  for (int row = 0; row < platform::kScreenRows; ++row)
    glyphs += lines[row] + "\n";
  auto matches = [&] {
    if (glyphText(gridOf(session)) != glyphs)
      return false;
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      for (int column = 1; column <= platform::kScreenColumns; ++column) {
        int highNibble = std::stoi(std::string(1, lines[25 + row][column - 1]), nullptr, 16);
        bool lightGrey = (highNibble & 7) == 7;
        if (session.cell(row, column).reverse != lightGrey)
          return false;
      }
    }
    return true;
  };
  if (session.waitFor(matches))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the terminal does not show " << name << ":\n"
                                       << session.screenText();
}

TEST_F(RealProgram, MonochromeWithNoColorInNormalAndReverseVideo) {
  TerminalSession session(BCLBL_PROGRAM, options(25, 80, {"NO_COLOR=1"}));
  ASSERT_TRUE(showsMonochromeFixture(session, "title_screen_monochrome"));
  EXPECT_EQ(session.cell(3, 11).foreground, -1);  // no colour at all
  session.type("x");
  ASSERT_TRUE(showsMonochromeFixture(session, "information_screen_monochrome"));
  session.type("x");
  ASSERT_TRUE(session.waitForText("9-Pin Printer"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("2dw");
  ASSERT_TRUE(showsMonochromeFixture(session, "menu_screen_monochrome"));
}

TEST_F(RealProgram, SigtermGivesTheTerminalBack) {
  TerminalSession session(BCLBL_PROGRAM, options());
  walkToAllFourMenus(session);
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  expectTerminalGivenBack(session);
}

// The bytes a signal's end writes past ncurses keep none of the delays of the terminal's
// description (vt100's "$<2>" and "$<5>"), which would be left on the screen as text.
TEST_F(RealProgram, ASignalsEndOnAVt100LeavesNoDelaysAsText) {
  TerminalSession session(BCLBL_PROGRAM, options(25, 80, {"TERM=vt100"}));
  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExit(), 128 + SIGTERM);
  EXPECT_EQ(session.screenText().find("$<"), std::string::npos) << session.screenText();
  EXPECT_TRUE(session.modesGivenBack());
}

// ncurses holds sizes in shorts: 32,768 cells and more crashed it, at start and on a resize.
// A terminal of more than 1000 rows or columns is drawn in its first 1000, the screen centred
// there.
TEST_F(RealProgram, AnyTerminalSizeIsDrawnWithoutACrash) {
  auto titleCentredIn = [](TerminalSession& session, int rows, int columns) {
    int top = (std::min(rows, 1000) - 25) / 2;
    int left = (std::min(columns, 1000) - 80) / 2;
    // The P of "Press Any Key To Continue" stands in row 5, column 27 of the title screen.
    return session.waitFor([&] { return session.cell(top + 5, left + 27).glyph == U'P'; });
  };
  TerminalSession session(BCLBL_PROGRAM, options(25, 40'000));
  ASSERT_TRUE(titleCentredIn(session, 25, 40'000)) << session.errorOutput();
  for (auto [rows, columns] : {std::pair{25, 32'768}, {32'768, 80}, {1200, 1200}, {25, 80}}) {
    session.resize(rows, columns);
    ASSERT_TRUE(titleCentredIn(session, rows, columns)) << rows << " x " << columns;
  }
  EXPECT_TRUE(waitForFixture(session, "title_screen"));
  session.type("x");
  EXPECT_TRUE(waitForFixture(session, "information_screen"));
}

// Exported values would hold until the first resize, here showing the too-small notice.
TEST_F(RealProgram, TheTerminalsOwnSizeHoldsOverColumnsAndLines) {
  TerminalSession session(BCLBL_PROGRAM, options(30, 100, {"COLUMNS=60", "LINES=20"}));
  EXPECT_TRUE(waitForFixture(session, "title_screen")) << session.screenText();
}

// Whether /proc says that the program waits in a write on its standard output.
bool blockedWritingItsOutput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  in >> number >> fd;
  return number == std::to_string(SYS_write) && fd == "0x1";
}

// A terminal whose output is stopped (Ctrl-S, a frozen window, a stalled link) reads nothing:
// the program, blocked in a write, still ends on SIGTERM, dropping what the terminal does not
// take.
TEST_F(RealProgram, SigtermEndsTheProgramWhileTheTerminalReadsNothing) {
  TerminalSession session(BCLBL_PROGRAM, options());
  ASSERT_TRUE(waitForFixture(session, "title_screen"));
  if (!std::ifstream("/proc/" + std::to_string(session.pid()) + "/syscall"))
    GTEST_SKIP() << "/proc/PID/syscall cannot be read here";
  // Each resize redraws the whole screen; unread, the output fills the terminal's buffer.
  bool blocked = false;
  for (int resizes = 0; resizes < 2000 && !blocked; ++resizes) {
    session.resize(25 + resizes % 2, 80);
    for (int look = 0; look < 20 && !blocked; ++look) {
      blocked = blockedWritingItsOutput(session.pid());
      poll(nullptr, 0, 1);
    }
  }
  ASSERT_TRUE(blocked);
  session.sendSignal(SIGTERM);
  EXPECT_EQ(session.waitForExitWithoutReading(kTerminalDeadline), 128 + SIGTERM);
  EXPECT_TRUE(session.modesGivenBack());
}

TEST_F(RealProgram, HelpAndVersionPrintAndEnd) {
  const std::string lpt1 = scratch.path() + "/lpt1.prn";
  struct Case {
    const char* argument;
    std::vector<std::string> shown;
  } cases[] = {
      {"--help", {"BCLBL_LPT1", "BCLBL_PITCH", "Exit status:", "128+N", "LPT1 now: " + lpt1}},
      {"-h", {"Exit status:", "LPT1 now: " + lpt1}},
      {"--version", {"bclbl 1."}},
      {"-V", {"bclbl 1."}},
      {"--vers", {"bclbl 1."}},
  };
  for (const Case& c : cases) {
    TerminalSession::Options given = options();
    given.arguments = {c.argument};
    TerminalSession session(BCLBL_PROGRAM, given);
    EXPECT_EQ(session.waitForExit(), 0) << c.argument;
    for (const std::string& text : c.shown)
      EXPECT_NE(session.screenText().find(text), std::string::npos) << c.argument << ": " << text;
    EXPECT_FALSE(session.alternateScreen());
  }
}

TEST_F(RealProgram, HelpAndVersionOnAFullDeviceFailWithAMessage) {
  for (const char* argument : {"--help", "--version"}) {
    const std::string errors = scratch.path() + "/errors.txt";
    const std::string command =
        std::string(BCLBL_PROGRAM) + " " + argument + " >/dev/full 2>" + errors;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << argument;
    EXPECT_EQ(WEXITSTATUS(status), 1) << argument;
    std::ifstream in(errors);
    std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(message, "bclbl: write error: No space left on device\n") << argument;
  }
}

TEST_F(RealProgram, RefusesArgumentsAndBadSettingsBeforeTouchingTheScreen) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* message;
  } cases[] = {
      {{"-x"}, {}, "takes no argument"},
      {{"--help", "extra"}, {}, "takes no argument"},
      {{"-hV"}, {}, "takes no argument, not \"-hV\""},
      {{"--help", "--version"}, {}, "not \"--version\""},
      {{"--help=all"}, {}, "not \"--help=all\""},
      {{"--", "-h"}, {}, "not \"-h\""},
      {{}, {"BCLBL_LPT1=gopher://printer"}, "unknown scheme"},
      {{}, {"TERM=dumb"}, "cannot place the cursor on the terminal type \"dumb\""},
      {{}, {"TERM=no-such-\x1b[31mterminal"}, "type \"no-such-\\e[31mterminal\""},
      {{}, {"BCLBL_LPT1=socket:127.0.0.1:9100"}, "did you mean \"socket://127.0.0.1:9100\"?"},
      {{}, {"BCLBL_LPT1= lpt1.prn"}, "did you mean \"lpt1.prn\"?"},
      // The labels' bytes would land among the screen's, their ESC sequences set its modes.
      {{},
       {"BCLBL_LPT1=/dev/tty"},
       "bclbl: cannot print to /dev/tty: it is the terminal this program runs on; name the "
       "printer in BCLBL_LPT1\n"},
      {{}, {"BCLBL_LPT1=/dev/stdout"}, "/dev/stdout: it is the terminal this program runs on"},
      // The first job would end the program on the termination screen, the work typed lost.
      {{},
       {"BCLBL_LPT1=/tmp"},
       "bclbl: cannot print to /tmp: it is a folder; name a file in it in BCLBL_LPT1, such as "
       "/tmp/lpt1.prn\n"},
      // Outside text with control bytes in it is shown escaped, never obeyed.
      {{}, {"BCLBL_LPT1=socket://\x1b[31mRED"}, "BCLBL_LPT1=\"socket://\\e[31mRED\""},
      {{"\x1b]2;retitled\x07"}, {}, "not \"\\e]2;retitled\\x07\""},
      // So are the invisible format characters: the override would show "lpt1txt.prn".
      {{}, {"BCLBL_LPT1=socket:lpt1\xe2\x80\xaenrp.txt"}, "socket:lpt1\\xe2\\x80\\xaenrp.txt"},
      {{"--he\xe2\x80\x8blp"}, {}, "not \"--he\\xe2\\x80\\x8blp\""},
      {{},
       {"BCLBL_PITCH=1.5"},
       "bclbl: BCLBL_PITCH takes the stock's pitch in inches or millimetres, as 1.5in or "
       "38.1mm, up to 22 in, not '1.5'\n"},
      {{}, {"BCLBL_PITCH=23in"}, "up to 22 in, not '23in'"},
      {{},
       {"BCLBL_PITCH=20mm"},
       "bclbl: BCLBL_PITCH 20mm: every label is at least 1 in tall, taller than the pitch\n"},
      {{}, {"BCLBL_PITCH=1in\x1b]2;retitled\x07"}, "not '1in\\e]2;retitled\\x07'"},
  };
  for (const Case& c : cases) {
    TerminalSession::Options given = options(25, 80, c.environment);
    given.arguments = c.arguments;
    TerminalSession session(BCLBL_PROGRAM, given);
    EXPECT_EQ(session.waitForExit(), 2);
    EXPECT_NE(session.errorOutput().find(c.message), std::string::npos) << session.errorOutput();
    EXPECT_EQ(session.errorOutput().find_first_of("\x1b\x07"), std::string::npos);
    EXPECT_EQ(session.errorOutput().find("\xe2\x80"), std::string::npos);
    EXPECT_FALSE(session.alternateScreen());
    EXPECT_EQ(session.screenText().find_first_not_of(" \n"), std::string::npos);
    EXPECT_TRUE(session.modesGivenBack());
  }
}

TEST_F(RealProgram, APortThisUserMayNotWriteIsRefusedBeforeTheScreen) {
  const std::filesystem::path folder = scratch.path();
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const std::filesystem::path device = folder / "lp0";
  if (const std::string unable = testing_support::makePrinterDeviceForNobody(device);
      !unable.empty())
    GTEST_SKIP() << unable;
  const std::filesystem::path file = folder / "labels.prn";
  std::ofstream(file).put('x');
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);

  struct Case {
    std::filesystem::path lpt1;
    std::vector<std::string> said;
  } cases[] = {
      {device,
       {"cannot print to " + device.string() + ": user nobody may not write to it",
        "owner root, group lp, crw-rw----", "\"sudo usermod -aG lp nobody\", then log out and in"}},
      {file,
       {"owner root, group root, -rw-r--r--",
        "ask its owner for write access, or name another path in BCLBL_LPT1"}},
  };
  for (const Case& c : cases) {
    TerminalSession::Options given = options(25, 80, {"BCLBL_LPT1=" + c.lpt1.string()});
    given.arguments = {testing_support::kAsNobody[0], testing_support::kAsNobody[1],
                       testing_support::kAsNobody[2], BCLBL_PROGRAM};
    TerminalSession session(testing_support::kSetpriv, given);
    EXPECT_EQ(session.waitForExit(), 2) << c.lpt1;
    for (const std::string& text : c.said)
      EXPECT_NE(session.errorOutput().find(text), std::string::npos) << session.errorOutput();
    EXPECT_FALSE(session.alternateScreen()) << "refused before the screen";
  }

  // A path that is not there yet is a printer switched off: the program starts.
  TerminalSession::Options given = options(25, 80, {"BCLBL_LPT1=" + (folder / "lp1").string()});
  given.arguments = {testing_support::kAsNobody[0], testing_support::kAsNobody[1],
                     testing_support::kAsNobody[2], BCLBL_PROGRAM};
  TerminalSession session(testing_support::kSetpriv, given);
  EXPECT_TRUE(waitForFixture(session, "title_screen"));
}

TEST_F(RealProgram, WithLpt1UnsetAndNoPrinterTheEndSaysWhereTheLabelsWent) {
  for (const char* device : {"/dev/usb/lp0", "/dev/lp0"}) {
    if (std::filesystem::exists(device))
      GTEST_SKIP() << device << " exists here, so the labels would go to it";
  }
  TerminalSession::Options given = options();
  std::erase_if(given.environment,
                [](const std::string& entry) { return entry.starts_with("BCLBL_LPT1="); });
  TerminalSession session(BCLBL_PROGRAM, given);
  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.type("9dd1");
  ASSERT_TRUE(session.waitForText("ENTER/SCAN BAR CODE:"));
  session.type("AB\r\r");
  ASSERT_TRUE(session.waitFor([&] {
    return std::filesystem::exists(scratch.path() + "/lpt1.prn") &&
           session.rowText(13).find("NUMBER OF LABELS") == std::string::npos;
  }));
  session.type("\x1b");
  ASSERT_TRUE(waitForFixture(session, "printer_menu_afresh"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_EQ(session.errorOutput(),
            "bclbl: labels went to ./lpt1.prn: no printer at /dev/usb/lp0 or /dev/lp0\n");
}

TEST_F(RealProgram, WithLpt1UnsetAPrinterThatAppearsAfterTheStartGetsTheNextJob) {
  // The program runs with a folder of the test's own as its /dev, in a mount namespace.
  if (geteuid() != 0 || std::system("unshare --mount true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and unshare to give the program a /dev of the test's own";
  const std::filesystem::path devices = scratch.path() + "/dev";
  std::filesystem::create_directories(devices / "usb");
  TerminalSession::Options given = options();
  std::erase_if(given.environment,
                [](const std::string& entry) { return entry.starts_with("BCLBL_LPT1="); });
  given.arguments = {"--mount",
                     "--propagation",
                     "private",
                     "sh",
                     "-c",
                     "mount --bind \"$0\" /dev && exec \"$1\"",
                     devices.string(),
                     BCLBL_PROGRAM};
  TerminalSession session("/usr/bin/unshare", given);
  ASSERT_TRUE(walkToThePrinterMenu(session));
  session.type("9dd1");
  ASSERT_TRUE(session.waitFor([&] { return emptyEntryScreen(session); }));
  const std::filesystem::path capture = scratch.path() + "/lpt1.prn";
  session.type("AB\r\r");
  ASSERT_TRUE(session.waitFor([&] {
    return std::filesystem::exists(capture) && std::filesystem::file_size(capture) > 0 &&
           emptyEntryScreen(session);
  }));
  const auto capturedSize = std::filesystem::file_size(capture);

  // The printer is switched on: /dev/usb/lp0 appears, a FIFO with a reader.
  const std::filesystem::path printer = devices / "usb" / "lp0";
  ASSERT_EQ(mkfifo(printer.c_str(), 0600), 0);
  const int reader = open(printer.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::atomic<bool> stop = false;
  std::mutex printedLock;
  std::string printed;
  std::thread reading([&] {
    char buffer[4096];
    while (!stop) {
      pollfd readable{reader, POLLIN, 0};
      poll(&readable, 1, 10);
      const ssize_t count = read(reader, buffer, sizeof buffer);
      std::lock_guard lock(printedLock);
      if (count > 0)
        printed.append(buffer, static_cast<std::size_t>(count));
    }
  });
  session.type("CD\r\r");
  // The job is done once the printer has read it and the entry screen is back.
  const bool jobDone = session.waitFor([&] {
    std::lock_guard lock(printedLock);
    return printed.find("CD\r\n") != std::string::npos && emptyEntryScreen(session);
  });
  stop = true;
  reading.join();
  close(reader);
  ASSERT_TRUE(jobDone);
  EXPECT_NE(printed.find("CD\r\n"), std::string::npos) << "the next job goes to the printer";
  EXPECT_EQ(std::filesystem::file_size(capture), capturedSize);

  session.type("\x1b");
  ASSERT_TRUE(waitForFixture(session, "printer_menu_afresh"));
  ASSERT_TRUE(session.waitUntilWaitingForKey());
  session.type("q");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_NE(session.errorOutput().find("labels went to ./lpt1.prn"), std::string::npos)
      << "the first job went there: " << session.errorOutput();
}

TEST_F(RealProgram, RefusesToStartWithoutATerminal) {
  const std::string errors = scratch.path() + "/stderr";
  const std::string command = std::string(BCLBL_PROGRAM) + " </dev/null >/dev/null 2>" + errors;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream file(errors);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "bclbl: needs a terminal on its standard input and output");
}

// One run in tmux, as an operator would have it: the program inside a tmux pane.
class InTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed";
  }
  void TearDown() override { run("kill-server"); }

  std::string run(const std::string& command) {
    std::string line =
        "env -u TMUX tmux -L " + socket + " -f /dev/null " + command + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
      pclose(pipe);
    }
    return output;
  }
  // Waits for the pane to show `text` (or to lose it), asking tmux again at short intervals
  // until the deadline.
  bool paneShows(const std::string& text, bool shown = true) {
    auto end = std::chrono::steady_clock::now() + kTerminalDeadline;
    while (std::chrono::steady_clock::now() < end) {
      if ((run("capture-pane -p -t bclbl").find(text) != std::string::npos) == shown)
        return true;
      poll(nullptr, 0, 20);
    }
    return false;
  }
  std::string socket = "bclbl-test-" + std::to_string(getpid());
  ScratchFolder scratch;
};

TEST_F(InTmux, OpeningScreensMenusAndQuit) {
  std::string status = scratch.path() + "/status";
  std::string program = std::string("echo the shell was here; ") +
                        "env TERM=tmux-256color LANG=C.UTF-8 BCLBL_LPT1=" + scratch.path() +
                        "/lpt1.prn " + BCLBL_PROGRAM + "; echo $? >" + status;
  run("new-session -d -s bclbl -x 80 -y 25 '" + program + "; sleep 60'");
  ASSERT_TRUE(paneShows("Press Any Key To Continue"));
  run("send-keys -t bclbl x");
  ASSERT_TRUE(paneShows("PRESS ANY KEY TO CONTINUE"));
  run("send-keys -t bclbl x");
  ASSERT_TRUE(paneShows("9-Pin Printer"));
  run("send-keys -t bclbl 2 d w");
  ASSERT_TRUE(paneShows("Bar Code Size:    1    2    3    4    5"));
  std::string pane = run("capture-pane -p -t bclbl");
  EXPECT_NE(pane.find("║ ║ Bar Code Size:"), std::string::npos) << pane;
  for (const char* lastMenu : {"Bar Code Size:", "Modulus 43", "Print a Text Line"}) {
    run("send-keys -t bclbl Escape");
    ASSERT_TRUE(paneShows(lastMenu, false)) << lastMenu;
  }
  run("send-keys -t bclbl q");
  auto end = std::chrono::steady_clock::now() + kTerminalDeadline;
  std::string exitStatus;
  while (std::chrono::steady_clock::now() < end && exitStatus.empty()) {
    std::ifstream in(status);
    std::getline(in, exitStatus);
    if (exitStatus.empty())
      poll(nullptr, 0, 20);
  }
  EXPECT_EQ(exitStatus, "0");
  // Quit/DOS leaves the pane cleared: neither the menus nor the line before the program.
  const std::string left = run("capture-pane -p -t bclbl");
  EXPECT_EQ(left.find_first_not_of(" \n"), std::string::npos) << left;
}

}  // namespace
}  // namespace testing_support
