#pragma once

#include <string>
#include <variant>

namespace platform {

/// Input that is refused, with the words that say what is wrong with it.
struct Refusal {
  std::string words;
};

/// What was made of some input, or the refusal of that input.
template <typename Value>
using Refusable = std::variant<Value, Refusal>;

}  // namespace platform
