/*
 * Packs checked labels into one byte string and unpacks them in the same order, moving them to a
 * temporary file once the string reaches a set size. The string is the write buffer during add()
 * and, when there is a file, the read buffer after rewind(), so all adding comes before the first
 * rewind(). Without a file the labels stay in memory and next() just moves a position through
 * them.
 */
#include "print_cli/checked_labels.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "code39/message_field.h"
#include "print_cli/temporary_file.h"

namespace print_cli {

namespace {

// A label is kept as the length and bytes of its message, of its text line, and two bytes of
// its count; a field takes at most 49 characters and a check character, a count at most 999.
constexpr std::size_t kLargestLabel = 1 + 255 + 1 + 255 + 2;
// Lengths are stored in one byte and counts in two. A longer text would store its length modulo
// 256, and next() would lose the boundaries of the labels after it.
static_assert(code39::kFieldWidth + 1 <= 255 && kLargestLabelCount < 256 * 256);
constexpr std::size_t kReadSize = 64 * 1024;

void putText(std::string& to, const std::string& text) {
  to.push_back(static_cast<char>(static_cast<unsigned char>(text.size())));
  to.append(text);
}

// Reads errno, so it has to be called right after the call that failed.
platform::Refusal fileFault(const char* what) {
  return {std::string("cannot ") + what +
          " the checked labels in a temporary file: " + std::strerror(errno)};
}

}  // namespace

CheckedLabels::CheckedLabels(std::size_t mostHeldBytes) : mostHeldBytes_(mostHeldBytes) {}

CheckedLabels::~CheckedLabels() {
  if (file_ != nullptr)
    std::fclose(file_);
}

std::optional<platform::Refusal> CheckedLabels::add(const CheckedLabel& label) {
  putText(held_, label.barCodeMessage);
  putText(held_, label.textLine);
  held_.push_back(static_cast<char>(label.labelCount / 256));
  held_.push_back(static_cast<char>(label.labelCount % 256));
  if (held_.size() < mostHeldBytes_)
    return std::nullopt;
  if (file_ == nullptr) {
    std::string error;
    file_ = unnamedTemporaryFile(error);
    if (file_ == nullptr)
      return platform::Refusal{"cannot keep the checked labels: " + error};
  }
  return writeHeld();
}

std::optional<platform::Refusal> CheckedLabels::writeHeld() {
  if (std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
    return fileFault("keep");
  held_.clear();
  return std::nullopt;
}

std::optional<platform::Refusal> CheckedLabels::rewind() {
  taken_ = 0;
  if (file_ == nullptr)
    return std::nullopt;
  // Done once: the tail still held joins the file, and the flush brings out late write errors. On
  // a later rewind the buffer holds bytes read ahead, which must not be written again.
  if (!reading_) {
    if (std::optional<platform::Refusal> fault = writeHeld())
      return fault;
    if (std::fflush(file_) != 0)
      return fileFault("keep");
    reading_ = true;
  }
  held_.clear();
  if (std::fseek(file_, 0, SEEK_SET) != 0)
    return fileFault("read back");
  return std::nullopt;
}

// At least `wanted` bytes held from `taken_` on, unless the file ends first.
bool CheckedLabels::fill(std::size_t wanted) {
  if (held_.size() - taken_ >= wanted)
    return true;
  if (file_ == nullptr)
    return false;
  // Drops the labels already taken but keeps a label cut by the end of the last read, so the new
  // bytes continue it.
  held_.erase(0, taken_);
  taken_ = 0;
  const std::size_t before = held_.size();
  held_.resize(before + kReadSize);
  const std::size_t count = std::fread(held_.data() + before, 1, kReadSize, file_);
  held_.resize(before + count);
  if (count == 0 && std::ferror(file_))
    failure_ = fileFault("read back");
  return held_.size() >= wanted;
}

bool CheckedLabels::next(CheckedLabel& label) {
  // A whole label is held once the largest one could be, or the file has ended.
  fill(kLargestLabel);
  if (failure_ || held_.size() == taken_)
    return false;
  const std::string_view rest = std::string_view(held_).substr(taken_);
  const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(rest[at]); };
  // For message "A1", text "A1" and count 300 the bytes are 2 A 1 2 A 1 1 44: textAt is 3, countAt
  // is 6, the count is 1 * 256 + 44, and 8 bytes are taken.
  const std::size_t messageSize = byteAt(0);
  const std::size_t textAt = 1 + messageSize;
  const std::size_t textSize = textAt < rest.size() ? byteAt(textAt) : 0;
  const std::size_t countAt = textAt + 1 + textSize;
  if (countAt + 2 > rest.size()) {
    failure_ = platform::Refusal{"the temporary file of checked labels ends inside a label"};
    return false;
  }
  label.barCodeMessage.assign(rest.substr(1, messageSize));
  label.textLine.assign(rest.substr(textAt + 1, textSize));
  label.labelCount = byteAt(countAt) * 256 + byteAt(countAt + 1);
  label.elementSequence.clear();
  taken_ += countAt + 2;
  return true;
}

}  // namespace print_cli
