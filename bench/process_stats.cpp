#include "bench/process_stats.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {

std::string procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  if (!in)
    throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of /proc/PID/stat after the command, which is in parentheses and may hold blanks:
// field 3 (the state) comes first.
std::vector<std::string> statFields(pid_t pid) {
  std::string stat = procFile(pid, "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;)
    fields.push_back(field);
  return fields;
}

std::uint64_t namedValue(const std::string& text, const std::string& name) {
  std::size_t at = text.find(name + ":");
  if (at == std::string::npos)
    throw std::runtime_error("no " + name + " in /proc");
  return std::stoull(text.substr(at + name.size() + 1));
}

std::chrono::nanoseconds fromTimeval(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

}  // namespace

std::chrono::nanoseconds cpuTimeOf(pid_t pid) {
  std::istringstream schedstat(procFile(pid, "schedstat"));
  std::uint64_t onCpu = 0;
  if (schedstat >> onCpu && onCpu > 0)
    return std::chrono::nanoseconds(onCpu);
  // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the command.
  std::vector<std::string> fields = statFields(pid);
  std::uint64_t ticks = std::stoull(fields.at(11)) + std::stoull(fields.at(12));
  return std::chrono::nanoseconds(ticks * 1'000'000'000 / sysconf(_SC_CLK_TCK));
}

std::uint64_t peakResidentBytesOf(pid_t pid) {
  return namedValue(procFile(pid, "status"), "VmHWM") * 1024;
}

std::uint64_t bytesWrittenBy(pid_t pid) {
  return namedValue(procFile(pid, "io"), "wchar");
}

bool waitUntilAsleep(pid_t pid, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (statFields(pid).at(0) == "S")
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The child of `runToEnd`, between fork and exec: its files, then the program, traced so that
// it stops once more as it exits.
[[noreturn]] void startTraced(char** argv, const std::string& outputPath) {
  int input = ::open("/dev/null", O_RDONLY);
  int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int errors = ::open("/dev/null", O_WRONLY);
  if (input < 0 || output < 0 || errors < 0)
    _exit(126);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  execvp(argv[0], argv);
  _exit(127);
}

ChildRun runToEnd(const std::vector<std::string>& arguments, const std::string& outputPath) {
  std::vector<std::string> strings = arguments;
  std::vector<char*> argv;
  for (std::string& argument : strings)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The peak RSS is the program's VmHWM, read in its exit stop: the ru_maxrss of wait4 also
  // counts what the child held before exec, which was this (much larger) process. vfork, so
  // that the child's CPU time holds no copy of this process's memory to be torn down.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = vfork();
  if (pid < 0)
    throw std::runtime_error("cannot start " + arguments[0]);
  if (pid == 0)
    startTraced(argv.data(), outputPath);

  ChildRun run;
  int status = 0;
  rusage usage{};
  bool execStopSeen = false;
  for (;;) {
    if (wait4(pid, &status, 0, &usage) < 0)
      continue;
    if (WIFEXITED(status) || WIFSIGNALED(status))
      break;
    int deliver = 0;
    if (!execStopSeen && WSTOPSIG(status) == SIGTRAP) {
      execStopSeen = true;
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      run.peakResidentBytes = peakResidentBytesOf(pid);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  run.wallTime = std::chrono::steady_clock::now() - start;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (run.exitStatus == 127)
    throw std::runtime_error("cannot start " + arguments[0]);
  run.cpuTime = fromTimeval(usage.ru_utime) + fromTimeval(usage.ru_stime);
  return run;
}

template <typename T>
T median(std::vector<T> values) {
  if (values.empty())
    throw std::logic_error("the median of nothing");
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

template std::chrono::nanoseconds median(std::vector<std::chrono::nanoseconds>);
template double median(std::vector<double>);

}  // namespace bench
