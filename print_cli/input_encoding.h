#pragma once

#include <iconv.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/refusal.h"

namespace print_cli {

/// Turns the bytes of a file in another character encoding (what a spreadsheet saves as "CSV"
/// in much of Europe is Windows-1252) into UTF-8 as they are read, with the C library's iconv.
class ToUtf8 {
 public:
  /// None when iconv knows no encoding of that name.
  static std::unique_ptr<ToUtf8> from(const std::string& encoding);
  ~ToUtf8();
  ToUtf8(const ToUtf8&) = delete;
  ToUtf8& operator=(const ToUtf8&) = delete;

  /// Appends `bytes`, the next piece of the file, as UTF-8 to `utf8`; a character cut by the
  /// piece's end waits for the next. Refused at a byte that is no character of the encoding.
  std::optional<platform::Refusal> convert(std::string_view bytes, std::string& utf8);
  /// At the end of the file: a character still cut is refused.
  std::optional<platform::Refusal> finish() const;

 private:
  ToUtf8(iconv_t converter, std::string encoding);

  iconv_t converter_;
  std::string encoding_;
  std::string cut_;
  std::uint64_t converted_ = 0;
};

}  // namespace print_cli
