/*
 * Checks the reading and finding of label sheets against two kinds of data: the templates
 * installed under /usr/share, and small files that a test writes into a temporary folder. Some
 * tests call the library directly; others run the real program through listSheets and compare its
 * exit status, output and error text. The tests on installed data fail, rather than skip, when the
 * package is absent.
 */
#include "preview/sheet_templates.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testing/scratch_folder.h"

namespace preview {
namespace {

constexpr double kPointsPerMm = 72 / 25.4;
// A fixed path, so that XDG_DATA_DIRS in the environment of the test run has no say in which data
// is read.
const std::filesystem::path kInstalledData = "/usr/share/libglabels-3.0/templates";

// ADD_FAILURE is used because the ASSERT macros need a function that returns void. The test goes
// on with an empty list, and its own lookups then fail after the real reason has been shown.
std::vector<SheetTemplate> installedSheets() {
  auto read = readSheetTemplates({kInstalledData});
  if (const std::string* fault = std::get_if<std::string>(&read)) {
    ADD_FAILURE() << *fault;
    return {};
  }
  return std::get<std::vector<SheetTemplate>>(read);
}

// The geometry as the templates' XML writes it, read by hand from avery-iso-templates.xml
// (7160, in points, of which L7160 is an alias) and avery-us-templates.xml (5160, in inches).
TEST(SheetTemplates, ANamedSheetLaysItsLabelsWhereTheTemplateSays) {
  const std::vector<SheetTemplate> sheets = installedSheets();
  // All lengths in points. The gap across is written as pitch less label width, as the templates
  // give the pitch: for 5160, 2.78125 - 2.625 inches is 11.25 points. Down the sheet pitch and
  // height are equal, so that gap is 0. The second row repeats the first under another spelling of
  // the name.
  const struct {
    const char* name;
    double paperWidth, paperHeight, cellWidth, cellHeight;
    int columns, rows;
    double left, top, gapAcross, gapDown;
  } cases[] = {
      {"Avery L7160", 210 * kPointsPerMm, 297 * kPointsPerMm, 181.4, 108.0, 3, 7, 21.2, 43.9,
       187.2 - 181.4, 0},
      {"  avery   l7160 ", 210 * kPointsPerMm, 297 * kPointsPerMm, 181.4, 108.0, 3, 7, 21.2, 43.9,
       187.2 - 181.4, 0},
      {"AVERY5160", 8.5 * 72, 11 * 72, 2.625 * 72, 72, 3, 10, 0.15625 * 72, 0.5 * 72,
       (2.78125 - 2.625) * 72, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto named = sheetNamed(sheets, c.name);
    // The message is evaluated only when the assertion fails, and then the variant does hold the
    // string.
    ASSERT_TRUE(std::holds_alternative<SheetTemplate>(named)) << std::get<std::string>(named);
    const SheetLayout& layout = std::get<SheetTemplate>(named).layout;
    EXPECT_NEAR(layout.paperWidth, c.paperWidth, 0.01);
    EXPECT_NEAR(layout.paperHeight, c.paperHeight, 0.01);
    EXPECT_NEAR(layout.cellWidth, c.cellWidth, 0.01);
    EXPECT_NEAR(layout.cellHeight, c.cellHeight, 0.01);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_NEAR(layout.gridLeft(), c.left, 0.01);
    EXPECT_NEAR(layout.gridTop(), c.top, 0.01);
    EXPECT_NEAR(layout.gapAcross, c.gapAcross, 0.01);
    EXPECT_NEAR(layout.gapDown, c.gapDown, 0.01);
    // The last cell of the grid, where the template's Layout puts it.
    const SheetCell last = cellOf(layout, layout.cellsPerSheet() - 1);
    EXPECT_EQ(last.sheet, 0u);
    EXPECT_NEAR(last.left, c.left + (c.columns - 1) * (c.cellWidth + c.gapAcross), 0.01);
    EXPECT_NEAR(last.top, c.top + (c.rows - 1) * (c.cellHeight + c.gapDown), 0.01);
  }
}

TEST(SheetTemplates, WordsFindSheetsAndAWrongNameSaysHowToFindOne) {
  const std::vector<SheetTemplate> sheets = installedSheets();
  // Both words must match; "avery" alone would find the brand's other sheets too.
  const std::vector<SheetTemplate> found = sheetsMatching(sheets, {"avery", "L7160"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name(), "Avery L7160");
  // 181.4 points are 63.99 mm, which rounds to 64.0 and is written without its decimal.
  EXPECT_EQ(found[0].geometry(), "64 x 38.1 mm, 3 x 7 on A4");
  EXPECT_TRUE(sheetsMatching(sheets, {"no such sheet anywhere"}).empty());

  auto missing = sheetNamed(sheets, "Avery Q9999");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing),
            "no sheet is named 'Avery Q9999' in the label templates: --list-sheets WORDS finds "
            "one");
}

// Nothing is written into the folder, so paper-sizes.xml is not found. With a single folder the
// message has no "or".
TEST(SheetTemplates, WithoutTheDataSaysWhichPackageBringsIt) {
  testing_support::TemporaryFolder folder;
  auto read = readSheetTemplates({folder.path / "libglabels-3.0/templates"});
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read),
            "no label templates in " + (folder.path / "libglabels-3.0/templates").string() +
                ": install the package glabels-data (apt install glabels-data) to name a sheet");
}

// The status stays -1 when the program did not exit by itself, for instance when a signal ended
// it.
struct ListRun {
  int status = -1;
  std::string out;
  std::string errors;
};

// The real bclbl-preview --list-sheets with XDG_DATA_DIRS set to `dataDirs` and `words` (shell
// words).
ListRun listSheets(const testing_support::TemporaryFolder& folder, const std::string& dataDirs,
                   const std::string& words) {
  const std::filesystem::path out = folder.path / "out";
  const std::filesystem::path errors = folder.path / "errors";
  // `words` goes to the shell unquoted, so a test decides by its own quotes what is one word.
  // BCLBL_PREVIEW_BINARY must be a string literal, since it is joined to its neighbours at compile
  // time. Output and errors go to separate files so that each can be compared whole.
  const std::string command = "XDG_DATA_DIRS='" + dataDirs +
                              "' " BCLBL_PREVIEW_BINARY " --list-sheets " + words + " >'" +
                              out.string() + "' 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  auto text = [](const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(errors)};
}

// A clerk names a grid as it is printed on the box, "3x8", or as the list writes it, "3 x 8";
// both find the same sheets. Data of two sheets of the shape the package installs.
TEST(SheetTemplates, TheListFindsAGridWrittenWithOrWithoutBlanks) {
  testing_support::TemporaryFolder folder;
  // The program appends libglabels-3.0/templates to each data folder itself, so the files lie
  // below it while XDG_DATA_DIRS gets only "share".
  const std::filesystem::path data = folder.path / "share/libglabels-3.0/templates";
  std::filesystem::create_directories(data);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the program reads it.
  std::ofstream(data / "paper-sizes.xml")
      << "<?xml version=\"1.0\"?><Glabels-paper-sizes><Paper-size id=\"A4\" _name=\"A4\" "
         "width=\"210mm\" height=\"297mm\"/></Glabels-paper-sizes>";
  // The name must end in "-templates.xml" to be read. The two sheets share brand, paper and
  // description and differ in label size and grid, so a search by grid must tell them apart.
  std::ofstream(data / "acme-templates.xml")
      << "<?xml version=\"1.0\"?><Glabels-templates>"
         "<Template brand=\"Acme\" part=\"24\" size=\"A4\" _description=\"Address labels\">"
         "<Label-rectangle id=\"0\" width=\"70mm\" height=\"37mm\">"
         "<Layout nx=\"3\" ny=\"8\" x0=\"0mm\" y0=\"0.5mm\" dx=\"70mm\" dy=\"37mm\"/>"
         "</Label-rectangle></Template>"
         "<Template brand=\"Acme\" part=\"21\" size=\"A4\" _description=\"Address labels\">"
         "<Label-rectangle id=\"0\" width=\"63.5mm\" height=\"38.1mm\">"
         "<Layout nx=\"3\" ny=\"7\" x0=\"7mm\" y0=\"15mm\" dx=\"66mm\" dy=\"38.1mm\"/>"
         "</Label-rectangle></Template></Glabels-templates>";
  const std::string dataDirs = (folder.path / "share").string();
  // Compared to the last blank, padding of the columns included.
  const std::string threeByEight =
      "Acme 24                       70 x 37 mm, 3 x 8 on A4         "
      "Address labels\n";
  // Quotes make "3 x 8" one word; the fourth case has two words that must both match, in mixed
  // case; the last finds the sheet by its label size.
  for (const char* words : {"3x8", "'3 x 8'", "'3x8 on A4'", "acme '3X8 ON A4'", "70x37"}) {
    SCOPED_TRACE(words);
    const ListRun run = listSheets(folder, dataDirs, words);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.out, threeByEight);
  }
  // A search that finds nothing ends with status 1 and prints no sheet.
  const ListRun none = listSheets(folder, dataDirs, "4x8");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
}

// The message names every folder it looked in, not only the first, where the package's data
// would not be.
TEST(SheetTemplates, WithoutTheDataTheMessageNamesEveryFolderLookedIn) {
  testing_support::TemporaryFolder folder;
  const std::string local = (folder.path / "local").string();
  const std::string shared = (folder.path / "share").string();
  // Neither folder is created, so the search runs through both and the message joins them with
  // "or".
  const ListRun run = listSheets(folder, local + ":" + shared, "avery");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, "bclbl-preview: no label templates in " + local +
                            "/libglabels-3.0/templates or " + shared +
                            "/libglabels-3.0/templates: install the package glabels-data (apt "
                            "install glabels-data) to name a sheet\n");
}

// A file of the data is read as data: an entity that names another file is not expanded, so
// what that file holds (here a second grid, which would leave the sheet out) is not read.
TEST(SheetTemplates, AnEntityInTheDataIsNotExpanded) {
  testing_support::TemporaryFolder folder;
  std::ofstream(folder.path / "paper-sizes.xml")
      << "<?xml version=\"1.0\"?><Glabels-paper-sizes><Paper-size id=\"A4\" _name=\"A4\" "
         "width=\"210mm\" height=\"297mm\"/></Glabels-paper-sizes>";
  // Its name does not end in "-templates.xml", so the entity is the only way its grid could come
  // in.
  std::ofstream(folder.path / "grid.xml")
      << "<Layout nx=\"9\" ny=\"9\" x0=\"0\" y0=\"0\" dx=\"1\" dy=\"1\"/>";
  std::ofstream(folder.path / "x-templates.xml")
      << "<?xml version=\"1.0\"?><!DOCTYPE t [<!ENTITY grid SYSTEM \"" +
             (folder.path / "grid.xml").string() +
             "\">]><Glabels-templates><Template brand=\"X\" part=\"1\" size=\"A4\">"
             "<Label-rectangle id=\"0\" width=\"10mm\" height=\"10mm\">&grid;"
             "<Layout nx=\"2\" ny=\"2\" x0=\"5mm\" y0=\"5mm\" dx=\"12mm\" dy=\"12mm\"/>"
             "</Label-rectangle></Template></Glabels-templates>";
  auto read = readSheetTemplates({folder.path});
  ASSERT_TRUE(std::holds_alternative<std::vector<SheetTemplate>>(read));
  const auto& sheets = std::get<std::vector<SheetTemplate>>(read);
  // Had the entity been expanded, the label would have two Layout elements, readLabel would refuse
  // it and the list would be empty.
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].layout.columns, 2);
  // A pitch of 12 mm less a label of 10 mm.
  EXPECT_NEAR(sheets[0].layout.gapAcross, 2 * kPointsPerMm, 0.01);
}

}  // namespace
}  // namespace preview
