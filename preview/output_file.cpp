/*
 * Builds an output under a temporary name and gives it its final name only after it is flushed and
 * closed. open() comes first, the caller then writes through stream(), and commit() or
 * commitAsNew() ends the work. temporary_ carries the state between them: while it holds a name,
 * the destructor has a file to remove.
 */
#include "preview/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace preview {

namespace {

std::string systemError(const std::string& path) {
  return "cannot write " + path + ": " + std::strerror(errno);
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
  }
}

bool OutputFile::open(std::string& error) {
  const std::size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  // "out/a.pdf" gives "out/.a.pdf.XXXXXX". Staying in the same folder matters because rename() and
  // link() cannot cross file systems.
  temporary_ = folder + "." + name + ".XXXXXX";
  const int descriptor = mkstemp(temporary_.data());
  if (descriptor < 0) {
    error = systemError(path_);
    temporary_.clear();
    return false;
  }
  // mkstemp makes the file for its owner alone; the output gets the mode a new file gets.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 makes the
  // mode below 0644.
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  file_ = fdopen(descriptor, "wb");
  if (file_ == nullptr) {
    // The message is built before the descriptor is closed, as closing could change errno.
    error = systemError(path_);
    ::close(descriptor);
    return false;
  }
  return true;
}

bool OutputFile::close(std::string& error) {
  if (closed_) {
    return true;
  }
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  // fclose() may overwrite errno, so the reason for a failed flush is kept here and restored
  // below.
  const int writeError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  closed_ = true;
  if (!written) {
    errno = writeError;
  }
  if (!written || !closed) {
    error = systemError(path_);
    return false;
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!close(error)) {
    return false;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = systemError(path_);
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::commitAsNew(const std::string& path, bool& taken, std::string& error) {
  taken = false;
  if (!close(error)) {
    return false;
  }
  // link() fails on any name already there, a symlink or a directory too, and follows none.
  if (link(temporary_.c_str(), path.c_str()) != 0) {
    // The temporary file remains, and close() then returns true at once, so the caller can try
    // another name.
    taken = errno == EEXIST;
    error = systemError(path);
    return false;
  }
  unlink(temporary_.c_str());
  temporary_.clear();
  return true;
}

}  // namespace preview
