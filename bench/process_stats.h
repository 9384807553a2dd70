#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

/// CPU time (user and system) the running process `pid` has used so far: the scheduler's
/// nanosecond count where the kernel keeps it, else the clock ticks of /proc/PID/stat.
std::chrono::nanoseconds cpuTimeOf(pid_t pid);

/// Peak resident set of `pid` (VmHWM) in bytes.
std::uint64_t peakResidentBytesOf(pid_t pid);

/// Bytes `pid` has handed to write() and its kin so far (wchar of /proc/PID/io).
std::uint64_t bytesWrittenBy(pid_t pid);

/// Waits until `pid` sleeps (blocked in a wait, not running), so that what it has used and
/// written is complete; false if it still runs at the deadline.
bool waitUntilAsleep(pid_t pid, std::chrono::milliseconds deadline);

/// A program run to its end, with its standard output to a file; its peak RSS is that of
/// the program alone.
struct ChildRun {
  int exitStatus = -1;
  std::chrono::nanoseconds cpuTime{};
  std::chrono::nanoseconds wallTime{};
  std::uint64_t peakResidentBytes = 0;
};

/// Runs `arguments` (the program first, looked up in PATH when it has no slash) with standard
/// output to `outputPath` and standard error to /dev/null, and waits for it.
ChildRun runToEnd(const std::vector<std::string>& arguments, const std::string& outputPath);

/// The median of `values`; they need not be sorted.
template <typename T>
T median(std::vector<T> values);

}  // namespace bench
