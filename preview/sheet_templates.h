#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "preview/sheet_layout.h"

namespace preview {

/// A sheet of labels as the label template data (Debian's glabels-data) describes it: its
/// brand and part, what it is for, and where its labels lie on the paper.
struct SheetTemplate {
  std::string brand;
  std::string part;
  std::string description;
  std::string paperName;
  SheetLayout layout;

  /// "Avery L7160".
  std::string name() const { return brand + " " + part; }
  /// "63.5 x 38.1 mm, 3 x 7 on A4".
  std::string geometry() const;
};

/// The folders the template data is looked for in: libglabels-3.0/templates under each folder
/// of XDG_DATA_DIRS, or of /usr/local/share and /usr/share when it is unset.
std::vector<std::filesystem::path> templateFolders();

/// The sheets of the template data in the first of `folders` that holds it, each by its own
/// name and each alias (a part named `equiv` to another has its geometry). Sheets whose
/// labels lie in more than one grid, or on a roll, are left out: a sheet here is one grid.
/// The words of a fault when no folder holds the data, naming the folders looked in and the
/// package that brings it.
std::variant<std::vector<SheetTemplate>, std::string> readSheetTemplates(
    const std::vector<std::filesystem::path>& folders);

/// The sheet that `name` names, its brand and part with case and blanks forgiven ("avery
/// l7160", "AveryL7160"); the words of a fault when none or several do.
std::variant<SheetTemplate, std::string> sheetNamed(const std::vector<SheetTemplate>& sheets,
                                                    std::string_view name);

/// The sheets whose name, description or geometry holds each of `words`, case and blanks
/// forgiven.
std::vector<SheetTemplate> sheetsMatching(const std::vector<SheetTemplate>& sheets,
                                          const std::vector<std::string>& words);

}  // namespace preview
