#pragma once

#include <cstdio>
#include <string>

namespace print_cli {

/// An unnamed file in $TMPDIR, else /tmp, gone once it is closed; none, with `error` set, when
/// it cannot be made.
std::FILE* unnamedTemporaryFile(std::string& error);

}  // namespace print_cli
