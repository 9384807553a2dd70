#pragma once

#include <cstdio>
#include <string>

namespace preview {

/// A file written under a temporary name in the folder of its path and renamed to the path
/// only when it is whole, so that a run that fails or is cut short leaves whatever the path
/// held before, and an output that is the input replaces it only once the input is read.
class OutputFile {
 public:
  explicit OutputFile(std::string path) : path_(std::move(path)) {}
  /// Removes the temporary file unless it was committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Makes the temporary file; false with `error` set if it cannot be made.
  bool open(std::string& error);
  std::FILE* stream() const { return file_; }
  const std::string& path() const { return path_; }
  /// Closes the temporary file and renames it to the path; false with `error` set if any
  /// byte of it could not be written.
  bool commit(std::string& error);
  /// Closes the temporary file and links it to `path`, in the same folder, without replacing
  /// or following anything there; false with `error` set if it could not be written, and with
  /// `taken` set too when `path` was there already, so that another name may be tried.
  bool commitAsNew(const std::string& path, bool& taken, std::string& error);

 private:
  /// Flushes and closes the temporary file, once.
  bool close(std::string& error);

  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool closed_ = false;
};

}  // namespace preview
