/*
 * Turns a file into UTF-8 piece by piece: each piece joins the bytes left over from the one
 * before, iconv consumes what it can, and the start of a cut character stays for the next call.
 * Pieces must come in file order, with finish() after the last.
 */
#include "print_cli/input_encoding.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace print_cli {

std::unique_ptr<ToUtf8> ToUtf8::from(const std::string& encoding) {
  const iconv_t converter = ::iconv_open("UTF-8", encoding.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1))
    return nullptr;
  return std::unique_ptr<ToUtf8>(new ToUtf8(converter, encoding));
}

ToUtf8::ToUtf8(iconv_t converter, std::string encoding)
    : converter_(converter), encoding_(std::move(encoding)) {}

ToUtf8::~ToUtf8() {
  ::iconv_close(converter_);
}

std::optional<platform::Refusal> ToUtf8::convert(std::string_view bytes, std::string& utf8) {
  cut_.append(bytes);
  char* in = cut_.data();
  std::size_t inLeft = cut_.size();
  char out[4096];
  while (inLeft > 0) {
    char* outAt = out;
    std::size_t outLeft = sizeof out;
    const std::size_t done = ::iconv(converter_, &in, &inLeft, &outAt, &outLeft);
    utf8.append(out, static_cast<std::size_t>(outAt - out));
    // E2BIG means that `out` is full: its bytes are already appended, and the loop goes on with
    // the rest.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
      continue;
    if (errno == EINVAL)
      break;  // a character cut by the piece's end
    char words[96];
    // converted_ counts the bytes of earlier calls: with 3 of them, a bad second byte in cut_ is
    // at offset 4.
    std::snprintf(words, sizeof words, ": the byte 0x%02X at offset %llu is no character of it",
                  static_cast<unsigned char>(*in),
                  static_cast<unsigned long long>(converted_ + (in - cut_.data())));
    return platform::Refusal{"the file is not " + encoding_ + words};
  }
  // `in` points into cut_, so the count is taken before the erase moves the bytes.
  converted_ += static_cast<std::uint64_t>(in - cut_.data());
  cut_.erase(0, static_cast<std::size_t>(in - cut_.data()));
  return std::nullopt;
}

std::optional<platform::Refusal> ToUtf8::finish() const {
  if (cut_.empty())
    return std::nullopt;
  return platform::Refusal{"the file is not " + encoding_ + ": it ends inside a character"};
}

}  // namespace print_cli
