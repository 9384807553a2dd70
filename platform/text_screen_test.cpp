/*
 * Checks the screen through its public calls: where writing wraps and where it stops, which
 * colours cells take, and which rows are reported as changed.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextScreen, WritingTheLastCellNeverScrolls) {
  TextScreen screen;
  screen.locate(1, 1);
  screen.write("top");
  screen.locate(25, 79);
  screen.write("XY");
  EXPECT_EQ(screen.characterAt(25, 79), 'X');
  EXPECT_EQ(screen.characterAt(25, 80), 'Y');
  EXPECT_EQ(screen.characterAt(1, 1), 't');
  EXPECT_EQ(screen.cursor().row, 25);
  EXPECT_EQ(screen.cursor().column, 80);
}

TEST(TextScreen, WritingPastColumn80ContinuesOnTheNextRow) {
  TextScreen screen;
  screen.locate(3, 80);
  screen.write("ab");
  EXPECT_EQ(screen.characterAt(3, 80), 'a');
  EXPECT_EQ(screen.characterAt(4, 1), 'b');
}

TEST(TextScreen, CellsTakeTheColoursSetBeforeWritingAndClearing) {
  TextScreen screen;
  screen.setColours(15, 1, 1);
  screen.clear();
  EXPECT_EQ(screen.cell(10, 10).attribute, 0x1F);
  screen.setColours(31, 5, 1);
  screen.locate(2, 2);
  screen.write('*');
  // 31 is foreground 15 plus blink: 0x0F | 5 << 4 | 0x80 = 0xDF.
  EXPECT_EQ(screen.cell(2, 2).attribute, 0xDF);
  EXPECT_EQ(screen.border(), 1);
}

TEST(TextScreen, ReportsTheRowsThatChanged) {
  TextScreen screen;
  // A new screen has all 25 rows marked, so the mask is emptied before the writes under test.
  screen.takeChangedRows();
  screen.locate(5, 1);
  screen.write('x');
  screen.locate(25, 1);
  screen.write('y');
  EXPECT_EQ(screen.takeChangedRows(), (1u << 4) | (1u << 24));
  EXPECT_EQ(screen.takeChangedRows(), 0u);
}

}  // namespace
}  // namespace platform
