#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "preview/command_line.h"
#include "preview/label_font.h"

namespace preview {

/// A stand-in for a network printer (AppSocket, raw TCP): each connection is one print job,
/// drawn as it arrives into a file of its own in the output folder, named by the time and
/// the job's number. Up to `kMostConnections` jobs are taken at once, each on its own, so that
/// a slow or silent sender holds only its own place until its idle time-out.
class Listener {
 public:
  using Report = std::function<void(const std::string&)>;
  static constexpr std::size_t kMostConnections = 8;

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
  struct Connection;
  /// How a job's connection ends.
  enum class Ending {
    /// The sender closed it, or went away, or fell silent, or the listener was stopped: what
    /// came is written.
    kWritten,
    /// More than a job may hold: nothing of it is kept, and the connection is reset.
    kRefused,
  };

  void holdStoppingSignals();
  /// Takes a connection waiting in the backlog; false when none was.
  bool accept();
  enum class Read { kBytes, kNothing, kJobOver };
  /// Reads what has come on the connection, at most one buffer.
  Read readFrom(Connection& connection);
  /// Ends the job, `why` saying why when the sender did not end it.
  void end(Connection& connection, Ending ending, std::string why);
  /// The stem of job `job`'s files at `attempt`, the time at which it came in.
  std::string jobStem(const std::string& time, std::uint64_t job, std::uint64_t attempt) const;

  const CommandLine& commandLine_;
  const LabelFont& font_;
  Report report_;
  /// The signal mask while waiting for a connection or a byte: the stopping signals let in.
  sigset_t waitingMask_{};
  int socket_ = -1;
  std::string address_;
  std::uint64_t jobs_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace preview
