#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

/// A test case's name for ctest made from its description: every word capitalised, all but
/// letters and digits dropped ("inside an ESC * header of label 3" is
/// "InsideAnESCHeaderOfLabel3").
inline std::string caseName(std::string_view description) {
  std::string name;
  bool wordStarts = true;
  for (char c : description) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte)) {
      wordStarts = true;
      continue;
    }
    name.push_back(wordStarts ? static_cast<char>(std::toupper(byte)) : c);
    wordStarts = false;
  }
  return name;
}

}  // namespace testing_support
