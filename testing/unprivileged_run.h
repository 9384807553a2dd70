#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testing_support {

/// setpriv(1), which runs a program as another user.
inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

/// The arguments of setpriv that run the program after them as the unprivileged user nobody.
inline constexpr const char* kAsNobody[] = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};

/// Makes `device` a parallel printer's device node (major 6) as udev makes them: root, group
/// lp, 0660, for a program run as nobody through setpriv. Gives why it cannot (the tests do not
/// run as root, no setpriv, no group lp, no device nodes here); empty when it is made.
inline std::string makePrinterDeviceForNobody(const std::filesystem::path& device) {
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0)
    return "needs root and setpriv to run the program as the unprivileged user nobody";
  const ::group* printerGroup = ::getgrnam("lp");
  if (printerGroup == nullptr)
    return "this machine has no group lp for printer devices";
  if (::mknod(device.c_str(), S_IFCHR | 0660, makedev(6, 0)) != 0)
    return std::string("cannot make a device node here: ") + std::strerror(errno);
  if (::chown(device.c_str(), 0, printerGroup->gr_gid) != 0 || ::chmod(device.c_str(), 0660) != 0)
    return std::string("cannot give the device node to group lp: ") + std::strerror(errno);
  return "";
}

}  // namespace testing_support
