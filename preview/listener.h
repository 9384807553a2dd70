#pragma once

#include <signal.h>

#include <functional>
#include <string>

#include "preview/command_line.h"
#include "preview/label_font.h"

namespace preview {

/// A stand-in for a network printer (AppSocket, raw TCP): each connection is one print job,
/// drawn as it arrives into a file of its own in the output folder, named by the time and
/// the job's number. One job is served at a time, as a printer does.
class Listener {
 public:
  using Report = std::function<void(const std::string&)>;

  Listener(const CommandLine& commandLine, const LabelFont& font, Report report);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  /// Binds the address and takes over SIGINT, SIGTERM and SIGHUP; false with `error` set if
  /// it cannot be listened on, or the folder is not one.
  bool open(std::string& error);
  /// "127.0.0.1:9100": where it listens, the port as bound.
  const std::string& address() const { return address_; }
  /// Serves jobs until SIGINT, SIGTERM or SIGHUP; returns that signal's number.
  int serve();

 private:
  void holdStoppingSignals();
  void serveConnection(int connection, const std::string& peer);
  std::string jobPath(std::uint64_t job) const;

  const CommandLine& commandLine_;
  const LabelFont& font_;
  Report report_;
  /// The signal mask while waiting for a connection or a byte: the stopping signals let in.
  sigset_t waitingMask_{};
  int socket_ = -1;
  std::string address_;
  std::uint64_t jobs_ = 0;
};

}  // namespace preview
