#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "platform/refusal.h"

namespace lpt1 {

/// Where LPT1 goes, as the setting BCLBL_LPT1 names it.
struct Lpt1Setting {
  enum class Kind {
    kPath,    ///< a printer device, a FIFO or a regular file: `path`
    kSocket,  ///< raw TCP to a network printer: `host` and `port`
    kCups,    ///< a raw job on a CUPS queue: `queue`, empty for the default destination
  };

  Kind kind = Kind::kPath;
  std::string path{};
  std::string host{};  ///< a name or an address; an IPv6 address without its brackets
  std::uint16_t port = 0;
  std::string queue{};

  bool operator==(const Lpt1Setting&) const = default;
};

/// The TCP port of a `socket://` setting that names none (AppSocket).
inline constexpr std::uint16_t kAppSocketPort = 9100;

/// The printer devices that LPT1 goes to, the first that exists, when BCLBL_LPT1 is unset.
inline constexpr std::array<std::string_view, 2> kPrinterDevices = {"/dev/usb/lp0", "/dev/lp0"};

/// The file LPT1 goes to, in the current directory, when no printer device exists.
inline constexpr std::string_view kDefaultCaptureFile = "lpt1.prn";

/// Reads the value of BCLBL_LPT1 (nullptr when it is unset) into a setting, or refuses a value
/// that cannot mean anything. The refusal names BCLBL_LPT1, or
/// `option` when the value came with that command-line option (bclbl-print's -o). Nothing is
/// opened or looked up, apart from whether the default printer devices exist.
platform::Refusable<Lpt1Setting> parseLpt1Setting(const char* value, std::string_view option = {});

/// The setting when BCLBL_LPT1 is unset: the first of `printerDevices` that exists, else
/// `kDefaultCaptureFile`.
Lpt1Setting defaultLpt1Setting(std::span<const std::string_view> printerDevices = kPrinterDevices);

/// The setting as BCLBL_LPT1 writes it, for messages.
std::string describeLpt1Setting(const Lpt1Setting& setting);

}  // namespace lpt1
