/*
 * Reads label sheets from libglabels' XML template files and finds them by name or by words.
 * templateFolders gives the places to look; readSheetTemplates takes the first that holds the
 * data, reads the paper sizes, then the template files, and returns one flat list in which an
 * alias carries its target's geometry. sheetNamed and sheetsMatching work on that list alone and
 * read no file. Lengths become points as they are read, and names are compared through one folding
 * function, key.
 */
#include "preview/sheet_templates.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

namespace preview {

namespace {

constexpr const char* kTemplateFolder = "libglabels-3.0/templates";
constexpr const char* kPackage = "glabels-data";

// unique_ptr calls this only for a non-null document. Freeing the document frees its nodes, so the
// readers copy what they keep into strings and numbers.
struct XmlDocumentDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

// A file of the data, read with no network and no entities expanded: it is data, not a
// document that may fetch or include others.
XmlDocument readXml(const std::filesystem::path& path) {
  // Entities stay unexpanded because XML_PARSE_NOENT is not among the options. The other two
  // options silence libxml2, so a missing or broken file shows only as a null document, which each
  // caller checks.
  return XmlDocument(xmlReadFile(path.c_str(), nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// An absent attribute and an empty one both give "". xmlGetProp returns an allocated copy, which
// has to be given back with xmlFree.
std::string attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr)
    return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool named(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// A length as the data writes it, in points: a number and a unit (pt, in, mm, cm, pc), points
// without one.
std::optional<double> points(std::string_view text) {
  // from_chars ignores the locale and takes no leading blank or plus sign; `stop` is left just
  // after the number.
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  if (text.empty() || status != std::errc{} || !std::isfinite(value))
    return std::nullopt;
  // The unit is all that remains: "2.625in" gives "in" and so 189 points, while "10 mm" leaves "
  // mm", which is not in the table, and has no length.
  const std::string_view unit(stop, static_cast<std::size_t>(end - stop));
  static const std::map<std::string_view, double> kPointsPerUnit = {
      {"", 1}, {"pt", 1}, {"in", 72}, {"mm", 72 / 25.4}, {"cm", 72 / 2.54}, {"pc", 12}};
  const auto found = kPointsPerUnit.find(unit);
  if (found == kPointsPerUnit.end())
    return std::nullopt;
  return value * found->second;
}

std::optional<double> lengthAttribute(const xmlNode* node, const char* name) {
  return points(attribute(node, name));
}

struct PaperSize {
  std::string name;
  double width = 0;
  double height = 0;
};

// Sizes in points by the id that a template's `size` refers to. Without a readable file the map is
// empty, and only templates of size "Other" can then be used. A repeated id keeps its last entry.
std::map<std::string, PaperSize> readPaperSizes(const std::filesystem::path& folder) {
  std::map<std::string, PaperSize> sizes;
  XmlDocument document = readXml(folder / "paper-sizes.xml");
  const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
  if (root == nullptr)
    return sizes;
  for (const xmlNode* node = root->children; node; node = node->next) {
    if (!named(node, "Paper-size"))
      continue;
    const std::optional<double> width = lengthAttribute(node, "width");
    const std::optional<double> height = lengthAttribute(node, "height");
    if (width && height)
      sizes[attribute(node, "id")] = {attribute(node, "_name"), *width, *height};
  }
  return sizes;
}

// The one grid of a template's label, into `layout`; false for a label of another shape
// than these, or of several grids.
bool readLabel(const xmlNode* label, SheetLayout& layout) {
  std::optional<double> width;
  std::optional<double> height;
  if (named(label, "Label-rectangle") || named(label, "Label-ellipse")) {
    width = lengthAttribute(label, "width");
    height = lengthAttribute(label, "height");
  } else if (named(label, "Label-round") || named(label, "Label-cd")) {
    // A written width or height wins over the radius; a radius of 30 points alone gives 60 x 60.
    const std::optional<double> radius = lengthAttribute(label, "radius");
    width = lengthAttribute(label, "width");
    height = lengthAttribute(label, "height");
    if (!width && radius)
      width = 2 * *radius;
    if (!height && radius)
      height = 2 * *radius;
  } else {
    return false;
  }
  const xmlNode* grid = nullptr;
  for (const xmlNode* node = label->children; node; node = node->next) {
    if (!named(node, "Layout"))
      continue;
    if (grid != nullptr)
      return false;
    grid = node;
  }
  if (!width || !height || grid == nullptr)
    return false;
  const std::optional<double> across = lengthAttribute(grid, "dx");
  const std::optional<double> down = lengthAttribute(grid, "dy");
  layout.cellWidth = *width;
  layout.cellHeight = *height;
  // atoi gives 0 for a missing or non-numeric count, which the final test turns down.
  layout.columns = std::atoi(attribute(grid, "nx").c_str());
  layout.rows = std::atoi(attribute(grid, "ny").c_str());
  layout.marginLeft = lengthAttribute(grid, "x0").value_or(0);
  layout.marginTop = lengthAttribute(grid, "y0").value_or(0);
  // dx runs from the start of one label to the start of the next, so the gap is what the label
  // leaves of it: 187.2 - 181.4 is 5.8 points. Without dx the labels are taken to touch.
  layout.gapAcross = layout.columns > 1 && across ? *across - *width : 0;
  layout.gapDown = layout.rows > 1 && down ? *down - *height : 0;
  // A negative gap means overlapping labels. `layout` is already filled when this is false, so the
  // caller must go by the result.
  return layout.columns >= 1 && layout.rows >= 1 && layout.gapAcross >= 0 && layout.gapDown >= 0 &&
         layout.cellWidth > 0 && layout.cellHeight > 0;
}

// One Template element: its own geometry, or none for one that is `equiv` to another.
struct ReadTemplate {
  SheetTemplate sheet;
  std::string equiv;
  bool usable = false;
};

ReadTemplate readTemplate(const xmlNode* node, const std::map<std::string, PaperSize>& papers) {
  ReadTemplate read;
  read.sheet.brand = attribute(node, "brand");
  read.sheet.part = attribute(node, "part");
  read.sheet.description = attribute(node, "_description");
  read.equiv = attribute(node, "equiv");
  // An alias returns before its size is looked at; readSheetTemplates gives it a geometry once all
  // templates are read.
  if (!read.equiv.empty())
    return read;
  const std::string size = attribute(node, "size");
  SheetLayout& layout = read.sheet.layout;
  if (const auto paper = papers.find(size); paper != papers.end()) {
    read.sheet.paperName = paper->second.name;
    layout.paperWidth = paper->second.width;
    layout.paperHeight = paper->second.height;
  } else if (size == "Other") {
    read.sheet.paperName = "its own paper";
    layout.paperWidth = lengthAttribute(node, "width").value_or(0);
    layout.paperHeight = lengthAttribute(node, "height").value_or(0);
  } else {
    return read;
  }
  for (const xmlNode* child = node->children; child; child = child->next) {
    // Only the first label element counts; the loop stops there even when readLabel refuses it.
    if (child->type == XML_ELEMENT_NODE &&
        std::string_view(reinterpret_cast<const char*>(child->name)).starts_with("Label-")) {
      read.usable = readLabel(child, layout);
      break;
    }
  }
  return read;
}

// The folder is known by its paper-sizes.xml, and the first in the list wins. With the error_code,
// a folder that cannot be examined is passed over instead of throwing.
std::optional<std::filesystem::path> dataFolder(const std::vector<std::filesystem::path>& folders) {
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    if (std::filesystem::exists(folder / "paper-sizes.xml", error))
      return folder;
  }
  return std::nullopt;
}

// A name as it is compared: without blanks, in small letters.
std::string key(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == ' ' || c == '\t')
      continue;
    // Only ASCII letters are folded, whatever the locale. "  avery   l7160 " becomes "averyl7160".
    folded.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return folded;
}

// One decimal, dropped when it is zero: 181.4 points are 63.99 mm and give "64", 108 points give
// "38.1".
std::string millimetres(double points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", points * 25.4 / 72);
  std::string written = text;
  if (written.ends_with(".0"))
    written.resize(written.size() - 2);
  return written;
}

}  // namespace

// Not only for display: sheetNamed compares sheets by this text and sheetsMatching searches it, so
// a new format changes both.
std::string SheetTemplate::geometry() const {
  return millimetres(layout.cellWidth) + " x " + millimetres(layout.cellHeight) + " mm, " +
         std::to_string(layout.columns) + " x " + std::to_string(layout.rows) + " on " + paperName;
}

std::vector<std::filesystem::path> templateFolders() {
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string_view dirs = dataDirs != nullptr && *dataDirs != '\0'
                              ? std::string_view(dataDirs)
                              : std::string_view("/usr/local/share:/usr/share");
  std::vector<std::filesystem::path> folders;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty())
      folders.push_back(std::filesystem::path(dir) / kTemplateFolder);
    // npos has its own case, since npos + 1 wraps to 0 and the loop would never end.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return folders;
}

std::variant<std::vector<SheetTemplate>, std::string> readSheetTemplates(
    const std::vector<std::filesystem::path>& folders) {
  const std::optional<std::filesystem::path> folder = dataFolder(folders);
  if (!folder) {
    std::string where = folders.empty() ? std::string(kTemplateFolder) : "";
    // Two folders are joined as "a or b", three as "a, b or c".
    for (std::size_t i = 0; i < folders.size(); ++i)
      where += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + folders[i].string();
    return "no label templates in " + where + ": install the package " + kPackage +
           " (apt install " + kPackage + ") to name a sheet";
  }
  const std::map<std::string, PaperSize> papers = readPaperSizes(*folder);
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // A folder that cannot be opened gives an iterator already at its end, and so an empty list
  // rather than a fault.
  for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
    if (entry.path().filename().string().ends_with("-templates.xml"))
      files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting fixes the order of the list and which of two templates
  // with one name comes first.
  std::sort(files.begin(), files.end());
  std::vector<ReadTemplate> read;
  for (const std::filesystem::path& file : files) {
    XmlDocument document = readXml(file);
    const xmlNode* root = document ? xmlDocGetRootElement(document.get()) : nullptr;
    if (root == nullptr)
      continue;
    for (const xmlNode* node = root->children; node; node = node->next) {
      if (named(node, "Template"))
        read.push_back(readTemplate(node, papers));
    }
  }
  // Built only after every file is read: an alias may stand before its target, and the pointers
  // into `read` would dangle if it grew again. emplace keeps the first template of a name.
  std::map<std::string, const ReadTemplate*> byName;
  for (const ReadTemplate& each : read) {
    if (each.usable)
      byName.emplace(key(each.sheet.name()), &each);
  }
  std::vector<SheetTemplate> sheets;
  for (const ReadTemplate& each : read) {
    if (each.usable) {
      sheets.push_back(each.sheet);
      continue;
    }
    // An alias: another part of the brand, of the same geometry.
    const auto same = byName.find(key(each.sheet.brand + " " + each.equiv));
    if (each.equiv.empty() || same == byName.end())
      continue;
    SheetTemplate alias = same->second->sheet;
    alias.part = each.sheet.part;
    if (!each.sheet.description.empty())
      alias.description = each.sheet.description;
    sheets.push_back(std::move(alias));
  }
  return sheets;
}

std::variant<SheetTemplate, std::string> sheetNamed(const std::vector<SheetTemplate>& sheets,
                                                    std::string_view name) {
  const std::string wanted = key(name);
  // Points into `sheets`; of several entries with one geometry the last is returned, as a copy.
  const SheetTemplate* found = nullptr;
  for (const SheetTemplate& sheet : sheets) {
    if (key(sheet.name()) != wanted)
      continue;
    // The same sheet may stand in two files; two geometries under one name are a fault.
    if (found != nullptr && found->geometry() != sheet.geometry())
      return "'" + std::string(name) + "' names two sheets, " + found->geometry() + " and " +
             sheet.geometry();
    found = &sheet;
  }
  if (found == nullptr)
    return "no sheet is named '" + std::string(name) +
           "' in the label templates: --list-sheets WORDS finds one";
  return *found;
}

std::vector<SheetTemplate> sheetsMatching(const std::vector<SheetTemplate>& sheets,
                                          const std::vector<std::string>& words) {
  std::vector<SheetTemplate> matching;
  for (const SheetTemplate& sheet : sheets) {
    // Blanks forgiven as in a name, so that a grid is found as a clerk writes it: 3x8 or 3 x 8.
    const std::string text = key(sheet.name() + " " + sheet.description + " " + sheet.geometry());
    // Every word must occur, in any order, so an empty list of words matches each sheet. The
    // blanks between the joined parts are gone too, and a word may run across them.
    if (std::all_of(words.begin(), words.end(), [&](const std::string& word) {
          return text.find(key(word)) != std::string::npos;
        }))
      matching.push_back(sheet);
  }
  return matching;
}

}  // namespace preview
