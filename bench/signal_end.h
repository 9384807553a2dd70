#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace bench {

/// The wall time from SIGTERM to the end of a bclbl-print run (`printProgram`) whose printer, a
/// FIFO's reader in `folder`, has stopped taking bytes with the pipe full: the run gives the
/// printer its grace to take what completes the cut line, and then ends.
std::chrono::nanoseconds endOnSignalToAStalledPrinter(const std::string& printProgram,
                                                      const std::filesystem::path& folder);

}  // namespace bench
