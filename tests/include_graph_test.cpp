// The house stands as its rooms say: every room includes only itself and the rooms below it,
// and no includes run in a circle. The rooms and their order are the top-level CMakeLists.txt's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

/// The one room whose headers the tests of every room may include.
constexpr const char* kTestSupportRoom = "testing";

/// One quoted include, both paths as the sources spell them (from the top of the tree).
struct Include {
  std::string from;
  std::string to;
};

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

std::string roomOf(const std::string& path) {
  return path.substr(0, path.find('/'));
}

bool isSource(const fs::path& path) {
  return path.extension() == ".cpp" || path.extension() == ".h";
}

bool isTestFile(const std::string& path) {
  return path.ends_with("_test.cpp");
}

/// Every include in the rooms' sources of a file that is in a room.
std::vector<Include> includesOf(const fs::path& root, const std::vector<std::string>& rooms) {
  static const std::regex kQuotedInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  const std::set<std::string> roomNames(rooms.begin(), rooms.end());
  std::vector<std::string> sources;
  for (const std::string& room : rooms) {
    if (!fs::is_directory(root / room))
      continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / room)) {
      const fs::path& path = entry.path();
      if (entry.is_regular_file() && isSource(path))
        sources.push_back(path.lexically_relative(root).generic_string());
    }
  }
  std::sort(sources.begin(), sources.end());
  std::vector<Include> includes;
  for (const std::string& source : sources) {
    std::ifstream in(root / source);
    for (std::string line; std::getline(in, line);) {
      std::smatch match;
      if (!std::regex_search(line, match, kQuotedInclude))
        continue;
      std::string target = match[1];
      if (roomNames.contains(roomOf(target)) && fs::exists(root / target))
        includes.push_back({source, target});
    }
  }
  return includes;
}

/// One line for every include of a room above the includer's own: "a includes b, ...".
std::vector<std::string> upwardIncludes(const std::vector<Include>& includes,
                                        const std::vector<std::string>& rooms) {
  std::map<std::string, std::size_t> level;
  for (std::size_t index = 0; index < rooms.size(); ++index)
    level[rooms[index]] = index;
  std::vector<std::string> reports;
  for (const Include& include : includes) {
    const std::string from = roomOf(include.from);
    const std::string to = roomOf(include.to);
    if (level[to] <= level[from] || (isTestFile(include.from) && to == kTestSupportRoom))
      continue;
    reports.push_back(include.from + " includes " + include.to + ", but " + to + "/ is above " +
                      from + "/");
  }
  return reports;
}

/// One line for every circle of includes, naming the include that closes it.
std::vector<std::string> circles(const std::vector<Include>& includes) {
  std::map<std::string, std::vector<std::string>> included;
  for (const Include& include : includes)
    included[include.from].push_back(include.to);
  enum class Visit { kUnseen, kOnPath, kDone };
  std::map<std::string, Visit> visits;
  std::vector<std::string> reports;
  auto walk = [&](auto& self, const std::string& file) -> void {
    visits[file] = Visit::kOnPath;
    for (const std::string& next : included[file]) {
      if (visits[next] == Visit::kOnPath) {
        reports.push_back(file + " includes " + next + ", which leads back to " + file);
      } else if (visits[next] == Visit::kUnseen) {
        self(self, next);
      }
    }
    visits[file] = Visit::kDone;
  };
  for (const Include& include : includes) {
    if (visits[include.from] == Visit::kUnseen)
      walk(walk, include.from);
  }
  return reports;
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(IncludeGraph, NamesBothFilesOfAnIncludeThatReachesUpOrCloses) {
  testing_support::TemporaryFolder tree;
  const std::vector<std::string> rooms = {"low", "high", kTestSupportRoom};
  writeFile(tree.path / "low/up.h", "#include \"high/down.h\"\n");
  writeFile(tree.path / "high/down.h", "#pragma once\n  #  include \"low/up.h\"\n");
  writeFile(tree.path / "low/one.h", "#include \"low/two.h\"\n");
  writeFile(tree.path / "low/two.h", "#include <vector>\n#include \"low/one.h\"\n");
  writeFile(tree.path / "high/fixture_test.cpp", "#include \"testing/support.h\"\n");
  writeFile(tree.path / "high/program.cpp", "#include \"testing/support.h\"\n");
  writeFile(tree.path / "high/elsewhere.cpp", "#include \"gtest/gtest.h\"\n#include \"x.h\"\n");
  writeFile(tree.path / "testing/support.h", "#include \"low/one.h\"\n");

  const std::vector<Include> includes = includesOf(tree.path, rooms);
  EXPECT_EQ(upwardIncludes(includes, rooms),
            (std::vector<std::string>{
                "high/program.cpp includes testing/support.h, but testing/ is above high/",
                "low/up.h includes high/down.h, but high/ is above low/",
            }));
  EXPECT_EQ(circles(includes), (std::vector<std::string>{
                                   "low/up.h includes high/down.h, which leads back to low/up.h",
                                   "low/two.h includes low/one.h, which leads back to low/two.h",
                               }));
}

TEST(IncludeGraph, NoRoomIncludesARoomAboveItAndNoIncludesRunInACircle) {
  const std::vector<std::string> rooms = wordsOf(BCLBL_ROOMS);
  const std::vector<Include> includes = includesOf(BCLBL_SOURCE_DIR, rooms);
  ASSERT_GT(includes.size(), 100u) << "the walk found the sources of " << BCLBL_SOURCE_DIR;
  for (const std::string& report : upwardIncludes(includes, rooms))
    ADD_FAILURE() << report;
  for (const std::string& report : circles(includes))
    ADD_FAILURE() << report;
}

/// The house as docs/architecture.md draws it: the rooms that have a line of their own, and
/// what each may use. A room whose column says "every room", "the rooms below" or "nothing" is
/// held by the order alone, so it has a line but no entry in `mayUse`.
struct DrawnHouse {
  std::set<std::string> rooms;
  std::map<std::string, std::set<std::string>> mayUse;
};

DrawnHouse houseAsDrawn(const fs::path& document) {
  std::ifstream in(document);
  DrawnHouse house;
  std::size_t column = std::string::npos;
  std::string room;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("room ") && line.find("may use") != std::string::npos) {
      column = line.find("may use");
      continue;
    }
    if (column == std::string::npos)
      continue;
    if (line.starts_with("```"))
      break;
    if (!line.starts_with(" ")) {
      room = line.substr(0, line.find('/'));
      house.rooms.insert(room);
    }
    for (const std::string& word : wordsOf(line.size() > column ? line.substr(column) : ""))
      if (word.ends_with("/"))
        house.mayUse[room].insert(word.substr(0, word.size() - 1));
  }
  return house;
}

const fs::path kArchitecture = fs::path(BCLBL_SOURCE_DIR) / "docs" / "architecture.md";

// A reader takes the drawing's word for what a room may touch: a program file that includes a
// room its line does not name makes that word false.
TEST(IncludeGraph, EveryRoomUsesOnlyTheRoomsTheDrawingNames) {
  const std::vector<std::string> rooms = wordsOf(BCLBL_ROOMS);
  const DrawnHouse house = houseAsDrawn(kArchitecture);
  ASSERT_TRUE(house.mayUse.contains("screen"))
      << "the picture of the house was not found in " << kArchitecture;
  for (const Include& include : includesOf(BCLBL_SOURCE_DIR, rooms)) {
    const std::string from = roomOf(include.from);
    const std::string to = roomOf(include.to);
    if (from == to || isTestFile(include.from) || !house.mayUse.contains(from))
      continue;
    EXPECT_TRUE(house.mayUse.at(from).contains(to))
        << include.from << " includes " << include.to << ", but docs/architecture.md lets " << from
        << "/ use only the rooms its line names";
  }
}

// A room left out of the drawing would be held by nothing but the order.
TEST(IncludeGraph, EveryRoomWithSourcesIsDrawn) {
  const DrawnHouse house = houseAsDrawn(kArchitecture);
  for (const std::string& room : wordsOf(BCLBL_ROOMS)) {
    const fs::path folder = fs::path(BCLBL_SOURCE_DIR) / room;
    if (house.rooms.contains(room) || !fs::is_directory(folder))
      continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && isSource(entry.path())) {
        ADD_FAILURE() << room << "/ holds sources but has no line in docs/architecture.md";
        break;
      }
    }
  }
}

TEST(IncludeGraph, EveryFolderWithSourcesIsARoom) {
  const std::vector<std::string> rooms = wordsOf(BCLBL_ROOMS);
  for (const fs::directory_entry& folder : fs::directory_iterator(BCLBL_SOURCE_DIR)) {
    const std::string name = folder.path().filename().string();
    // Build trees live in the source tree too, with sources of CMake's own.
    if (!folder.is_directory() || name.starts_with(".") ||
        fs::exists(folder.path() / "CMakeCache.txt") ||
        std::find(rooms.begin(), rooms.end(), name) != rooms.end()) {
      continue;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
      if (entry.is_regular_file() && isSource(entry.path())) {
        ADD_FAILURE() << entry.path().lexically_relative(BCLBL_SOURCE_DIR).generic_string()
                      << " is in no room: add " << name << " to BCLBL_ROOMS in CMakeLists.txt";
        break;
      }
    }
  }
}

}  // namespace
