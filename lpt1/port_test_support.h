// What the tests of the ports share: jobs of random bytes, failures caught, reads that wait.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.h"

namespace lpt1::port_testing {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Short enough for fast tests, long enough that a busy machine does not stall a healthy reader.
inline constexpr std::chrono::milliseconds kShortTimeout{300};
// No helper of these tests waits longer than this for anything.
inline constexpr std::chrono::seconds kPatience{30};

inline Bytes someJob(std::size_t size, unsigned seed = 1) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>(random());
  }
  return bytes;
}

// Runs `body` and gives the failure it raised; fails the test when it raised none.
inline platform::Failure failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::Failure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure raised";
  return platform::Failure(0, 0, 0, "");
}

inline bool contains(const char* text, std::string_view part) {
  return std::string_view(text).find(part) != std::string_view::npos;
}

inline Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from a non-blocking descriptor until `wanted` bytes or the end arrive, or patience
// runs out.
inline Bytes readFrom(int fd, std::size_t wanted = SIZE_MAX) {
  Bytes got;
  const auto deadline = Clock::now() + kPatience;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (got.size() < wanted && Clock::now() < deadline) {
    pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, 100) <= 0) {
      continue;
    }
    const ssize_t n = ::read(fd, buffer.data(), std::min(buffer.size(), wanted - got.size()));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      break;
    }
    if (n > 0) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    }
  }
  return got;
}

}  // namespace lpt1::port_testing
