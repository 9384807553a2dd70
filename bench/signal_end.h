#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace bench {

/// The wall time from SIGTERM to the end of a job whose printer, a FIFO's reader in `folder`,
/// has stopped taking bytes with the pipe full: the program gives the printer its grace to take
/// what completes the cut line, and then ends. A bclbl-print run (`printProgram`) of 999 labels:
std::chrono::nanoseconds endOnSignalInBclblPrint(const std::string& printProgram,
                                                 const std::filesystem::path& folder);
/// And a job of 999 labels typed into `program`, bclbl in a terminal emulator:
std::chrono::nanoseconds endOnSignalInBclbl(const std::string& program,
                                            const std::filesystem::path& folder);

}  // namespace bench
