// bclbl-print: bclbl's labels without the screen, for serial runs, lists and scripts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "lpt1/lpt1_access.h"
#include "lpt1/lpt1_setting.h"
#include "lpt1/printer_ports.h"
#include "platform/command_options.h"
#include "platform/end_request.h"
#include "platform/failure.h"
#include "platform/outside_text.h"
#include "print_cli/command_line.h"
#include "print_cli/label_run.h"
#include "print_cli/message_sources.h"
#include "print_cli/transliteration.h"

namespace {

constexpr const char* kProgram = "bclbl-print";
// Standard output as a path that the printer ports open like a FIFO or a file.
constexpr const char* kStandardOutputPath = "/dev/stdout";

int refuse(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, platform::escapeControlBytes(message).c_str());
  return print_cli::kRefused;
}

// The option that names the target in messages, when the target came with it.
constexpr const char* kOutputOption = "-o";

// The LPT1 setting of -o, or of BCLBL_LPT1 without it; a refusal names the one it read.
platform::Refusable<lpt1::Lpt1Setting> outputSetting(const std::optional<std::string>& output) {
  if (!output)
    return lpt1::parseLpt1Setting(std::getenv("BCLBL_LPT1"));
  if (*output == "-")
    return lpt1::Lpt1Setting{.kind = lpt1::Lpt1Setting::Kind::kPath, .path = kStandardOutputPath};
  return lpt1::parseLpt1Setting(output->c_str(), kOutputOption);
}

// While labels are sent, a signal that ends the program is held for the run, which brings the
// printer back in step first; before and after, it ends the program at once.
void onEndSignal(int signalNumber) {
  if (platform::endSignalsHeld())
    platform::holdEndSignal(signalNumber);
  else
    _exit(print_cli::kEndedBySignal + signalNumber);
}

// The signals that end a run, held as bclbl holds them (Ctrl-\ too).
constexpr std::array kEndSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void catchEndSignals() {
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndSignals)
    sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : kEndSignals) {
    // One the program was started with ignored (nohup, a background job) stays ignored.
    struct sigaction found {};
    if (sigaction(signalNumber, nullptr, &found) == 0 && found.sa_handler != SIG_IGN)
      sigaction(signalNumber, &action, nullptr);
  }
  // A reader of standard output that goes away is a failure the run reports, as the printer
  // ports already have it, never a silent end by SIGPIPE; so is a capture file that reaches the
  // process's file size limit, whose write then fails with EFBIG instead of ending by SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// Which of standard input, output and error the program was started without. Each is opened on
// /dev/null, since the next file opened would otherwise take its place: the input, its copy or the
// printer, into which messages would then be written, or labels into the input. Opened for
// reading only, the output streams still fail every write as closed ones do, so that a dry
// run's account or the help written there is not taken for written.
std::array<bool, 3> openClosedStandardStreams() {
  std::array<bool, 3> closed{};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0)
      continue;
    closed[static_cast<std::size_t>(fd)] = true;
    if (::open("/dev/null", O_RDONLY) != fd)
      std::_Exit(print_cli::kRefused);
  }
  return closed;
}

// Whether the two paths name one regular file.
bool sameFile(const std::string& one, const std::string& other) {
  struct stat first {};
  struct stat second {};
  return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
         S_ISREG(first.st_mode) && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether `path` names the file that descriptor `fd` has open.
bool namesDescriptor(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  const std::array<bool, 3> closed = openClosedStandardStreams();
  catchEndSignals();
  print_cli::CommandLine commandLine;
  std::string error;
  if (!print_cli::parseCommandLine(std::vector<std::string>(argv, argv + argc), commandLine,
                                   error)) {
    refuse(error);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
    return print_cli::kRefused;
  }
  if (commandLine.action == print_cli::CommandLine::Action::kHelp) {
    std::fputs(print_cli::helpText().c_str(), stdout);
    return platform::finishStandardOutput(kProgram);
  }
  if (commandLine.action == print_cli::CommandLine::Action::kVersion) {
    std::printf("%s %s\n", kProgram, BCLBL_VERSION);
    return platform::finishStandardOutput(kProgram);
  }
  const bool readsFile = commandLine.source == print_cli::CommandLine::Source::kLines ||
                         commandLine.source == print_cli::CommandLine::Source::kCsv;
  const bool readsStandardInput = readsFile && commandLine.inputPath == "-";
  if (readsStandardInput && closed[STDIN_FILENO])
    return refuse("standard input is closed: give the messages in a file");
  if (commandLine.output == "-" && !commandLine.dryRun && isatty(STDOUT_FILENO))
    return refuse("standard output is a terminal: give -o TARGET, or pipe it (| bclbl-preview)");

  auto setting = outputSetting(commandLine.output);
  if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&setting))
    return refuse(refusal->words);
  const lpt1::Lpt1Setting& lpt1 = std::get<lpt1::Lpt1Setting>(setting);
  // A port this user may not write would fail at the first label: refused before any. So is
  // the terminal the run was started on, which is no printer (a dry run sends nothing there).
  if (std::optional<platform::Refusal> refusal =
          lpt1::lpt1AccessRefusal(lpt1, commandLine.output ? kOutputOption : ""))
    return refuse(refusal->words);
  if (std::optional<platform::Refusal> refusal =
          lpt1::ownTerminalRefusal(lpt1, commandLine.output ? kOutputOption : "");
      refusal && !commandLine.dryRun)
    return refuse(refusal->words);
  // A target that names a standard stream the program was started without (-o -, /dev/stdout)
  // is the /dev/null put there, which would take the labels and print none.
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (closed[static_cast<std::size_t>(fd)] && !commandLine.dryRun &&
        lpt1.kind == lpt1::Lpt1Setting::Kind::kPath && lpt1.path != "/dev/null" &&
        namesDescriptor(lpt1.path, fd)) {
      return refuse(std::string(fd == STDOUT_FILENO ? "standard output" : "standard error") +
                    " is closed: give -o TARGET");
    }
  }
  // A capture file is appended to: the labels would go into the list being read.
  if (readsFile && !commandLine.dryRun && lpt1.kind == lpt1::Lpt1Setting::Kind::kPath &&
      sameFile(readsStandardInput ? "/dev/stdin" : commandLine.inputPath, lpt1.path)) {
    return refuse((readsStandardInput ? std::string("standard input") : commandLine.inputPath) +
                  ": the labels would go into the file the messages are read from");
  }

  std::unique_ptr<print_cli::MessageSource> source;
  switch (commandLine.source) {
    case print_cli::CommandLine::Source::kArguments:
      source = print_cli::argumentMessages(commandLine.messages);
      break;
    case print_cli::CommandLine::Source::kSerial:
      source = print_cli::serialMessages(commandLine.serial);
      break;
    case print_cli::CommandLine::Source::kLines:
    case print_cli::CommandLine::Source::kCsv: {
      auto opened = print_cli::InputFile::open(commandLine.inputPath, commandLine.inputEncoding);
      if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&opened))
        return refuse(refusal->words);
      auto input = std::move(std::get<std::unique_ptr<print_cli::InputFile>>(opened));
      source = commandLine.source == print_cli::CommandLine::Source::kLines
                   ? print_cli::lineMessages(std::move(input))
                   : print_cli::csvMessages(std::move(input), commandLine.csv);
      break;
    }
  }

  for (const std::string& warning : commandLine.warnings)
    std::fprintf(stderr, "%s: %s\n", kProgram, platform::escapeControlBytes(warning).c_str());
  if (commandLine.transliterate)
    source = print_cli::transliteratedMessages(std::move(source), stderr);

  std::unique_ptr<platform::PrinterPort> port;
  try {
    // With neither, as bclbl has it: the first printer device there when the job starts.
    const bool given = commandLine.output || std::getenv("BCLBL_LPT1") != nullptr;
    port = lpt1::openLpt1(given ? std::optional(lpt1) : std::nullopt);
  } catch (const platform::Failure& failure) {
    return refuse(failure.detail());
  }
  print_cli::RunOptions options{
      .settings = commandLine.settings,
      .start = commandLine.start,
      .waitSeconds = commandLine.waitSeconds,
      .dryRun = commandLine.dryRun,
      .progress = !commandLine.quiet && isatty(STDERR_FILENO),
      .command = commandLine.commandWithoutStart,
      .outputName = commandLine.output == "-" ? "standard output" : lpt1::describeLpt1Setting(lpt1),
  };
  const int status = print_cli::runLabels(*source, options, *port, {});
  if (const std::string note = port->endNote(); !note.empty() && !commandLine.quiet)
    std::fprintf(stderr, "%s: %s\n", kProgram, platform::escapeControlBytes(note).c_str());
  return status;
}
