/*
 * Decides before printing whether the LPT1 path can be used, and words a refusal that tells the
 * operator what to do. One check turns down the terminal the program itself runs on, the other a
 * folder or a path the user may not write to. Settings of another kind and paths that cannot be
 * examined pass both, which leaves them to the first job. An empty option makes the advice speak
 * of BCLBL_LPT1, otherwise of that option.
 */
#include "lpt1/lpt1_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace lpt1 {

namespace {

// Returns a copy, because getpwuid may reuse its buffer on the next call and the refusal text
// needs two users. A user without an entry is shown by number.
std::string userName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry != nullptr ? entry->pw_name : std::to_string(user);
}

std::string groupName(gid_t group) {
  // The leading colons are needed: the parameter of the same name hides the struct.
  const ::group* entry = ::getgrgid(group);
  return entry != nullptr ? entry->gr_name : std::to_string(group);
}

// The group database lists the user as a member; the groups of this login may lag behind it.
bool listedInGroup(gid_t group, const std::string& user) {
  const ::group* entry = ::getgrgid(group);
  if (entry == nullptr) {
    return false;
  }
  for (char** member = entry->gr_mem; *member != nullptr; ++member) {
    if (user == *member) {
      return true;
    }
  }
  return false;
}

// As ls shows it: crw-rw----.
std::string modeText(mode_t mode) {
  std::string text = S_ISCHR(mode) ? "c" : S_ISFIFO(mode) ? "p" : S_ISDIR(mode) ? "d" : "-";
  const char* letters = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    // Shifting 0400 right walks from the owner's read bit to the others' execute bit, so mode 0660
    // gives rw-rw----.
    text.push_back((mode & (0400 >> bit)) != 0 ? letters[bit] : '-');
  }
  return text;
}

// The device of /dev/tty, which is whichever terminal controls the process that opens it.
constexpr unsigned kControllingTerminalMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;

bool isOwnTerminal(const struct stat& status) {
  if (!S_ISCHR(status.st_mode)) {
    return false;
  }
  // /dev/tty has a device number of its own, which would not match the real terminal's in the
  // comparison below. Opening it is what shows whether this process has a controlling terminal.
  if (major(status.st_rdev) == kControllingTerminalMajor &&
      minor(status.st_rdev) == kControllingTerminalMinor) {
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0) {
      return false;  // no terminal controls this process: opening it fails like a printer's
    }
    ::close(terminal);
    return true;
  }
  // Compares device numbers rather than names, so a link to the terminal is recognised too. One
  // standard stream still on the terminal is enough.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    struct stat stream {};
    if (::isatty(fd) != 0 && ::fstat(fd, &stream) == 0 && S_ISCHR(stream.st_mode) &&
        stream.st_rdev == status.st_rdev) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<platform::Refusal> ownTerminalRefusal(const Lpt1Setting& setting,
                                                    std::string_view option) {
  struct stat status {};
  // The order matters: isOwnTerminal may look at status only after stat has filled it.
  if (setting.kind != Lpt1Setting::Kind::kPath || ::stat(setting.path.c_str(), &status) != 0 ||
      !isOwnTerminal(status)) {
    return std::nullopt;
  }
  const std::string instead = option.empty() ? "name the printer in BCLBL_LPT1"
                                             : "give " + std::string(option) +
                                                   " the printer, or - to pipe the labels on "
                                                   "(| bclbl-preview)";
  return platform::Refusal{"cannot print to " + setting.path +
                           ": it is the terminal this program runs on; " + instead};
}

std::optional<platform::Refusal> lpt1AccessRefusal(const Lpt1Setting& setting,
                                                   std::string_view option) {
  if (setting.kind != Lpt1Setting::Kind::kPath) {
    return std::nullopt;
  }
  struct stat status {};
  if (::stat(setting.path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  std::string message = "cannot print to " + setting.path + ": ";
  // The first job would fail on it (root may write a folder, and still open none for writing).
  if (S_ISDIR(status.st_mode)) {
    const std::string example =
        setting.path + (setting.path.ends_with('/') ? "" : "/") + std::string(kDefaultCaptureFile);
    const std::string aFileInIt = option.empty() ? "name a file in it in BCLBL_LPT1"
                                                 : "give " + std::string(option) + " a file in it";
    return platform::Refusal{message + "it is a folder; " + aFileInIt + ", such as " + example};
  }
  // access tests the real user, the same one that getuid names in the message below.
  if (::access(setting.path.c_str(), W_OK) == 0) {
    return std::nullopt;
  }
  // Saved at once, because the lookups that follow may overwrite errno. Errors other than missing
  // permission, such as a read-only file system, get the system's own words.
  const int error = errno;
  if (error != EACCES && error != EPERM) {
    return platform::Refusal{message + std::strerror(error)};
  }
  const std::string user = userName(::getuid());
  const std::string group = groupName(status.st_gid);
  message += "user " + user + " may not write to it (owner " + userName(status.st_uid) +
             ", group " + group + ", " + modeText(status.st_mode) + "); ";
  const bool groupMayWrite = (status.st_mode & S_IWGRP) != 0;
  // The database already lists the user, yet access was denied: a process keeps the groups it was
  // given at login, so only a new login helps.
  if (S_ISCHR(status.st_mode) && groupMayWrite && listedInGroup(status.st_gid, user)) {
    return platform::Refusal{message + user + " is in group " + group +
                             ", but this login is not yet: log out and in again"};
  }
  // Joining the group is advised only if the group may write; with crw-r----- it would change
  // nothing, and the general advice at the end applies.
  if (S_ISCHR(status.st_mode) && groupMayWrite) {
    return platform::Refusal{
        message + "a printer device is for the members of its group: join it with " +
        "\"sudo usermod -aG " + group + " " + user + "\", then log out and in again"};
  }
  const std::string anotherPath = option.empty() ? "name another path in BCLBL_LPT1"
                                                 : "give " + std::string(option) + " another path";
  return platform::Refusal{message + "ask its owner for write access, or " + anotherPath};
}

}  // namespace lpt1
