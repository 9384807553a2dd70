/*
 * Runs the CSV, line and file-reading sources over small files written to a scratch folder and
 * compares what comes out, item by item, with expected text. Input text goes to disk through
 * `inputOf`, is opened by `openedInput` and is handed to a source, which then owns the open file.
 * `readAll` drains that source into one string per item, so messages, faults and line numbers are
 * checked in a single vector comparison. The table-driven tests give each case a folder of its
 * own.
 */
#include "print_cli/message_sources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "testing/scratch_folder.h"

namespace print_cli {
namespace {

// What a source gives, one line per item: origin, then the fault or the three fields.
// Origins are named as in the folder `folder`.
std::vector<std::string> readAll(MessageSource& source, const std::filesystem::path& folder) {
  // A source names its place by the full path it was opened with, which depends on the scratch
  // folder, so this part is cut off to leave "labels.csv:2".
  const std::string prefix = folder.string() + "/";
  std::vector<std::string> items;
  // A fault does not end the loop: after a row with too many fields the source goes on to the next
  // row, while after malformed CSV its next call gives none.
  while (std::optional<SourceItem> item = source.next()) {
    std::string origin = item->origin();
    if (origin.starts_with(prefix))
      origin.erase(0, prefix.size());
    std::string line = origin + " ";
    if (item->fault) {
      line += "fault: " + item->fault->words;
    } else {
      line += "[" + item->request.message + "]";
      // A field that is not set prints as "-" without brackets, so the row "B,,5" becomes
      // "[B]-[5]".
      line += item->request.textLine ? "[" + *item->request.textLine + "]" : "-";
      line += item->request.labelCount ? "[" + *item->request.labelCount + "]" : "-";
    }
    items.push_back(line);
  }
  return items;
}

std::unique_ptr<InputFile> openedInput(const std::string& path) {
  auto opened = InputFile::open(path);
  // ADD_FAILURE records the failure and goes on; the ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  if (const platform::Refusal* refusal = std::get_if<platform::Refusal>(&opened)) {
    ADD_FAILURE() << refusal->words;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<InputFile>>(opened));
}

std::unique_ptr<InputFile> inputOf(const testing_support::TemporaryFolder& folder,
                                   const std::string& text) {
  const std::string path = (folder.path / "labels.csv").string();
  // Binary mode keeps LF and CR LF as the case wrote them. The unnamed stream is closed at the end
  // of this statement, so the bytes are in the file before it is opened for reading.
  std::ofstream(path, std::ios::binary) << text;
  return openedInput(path);
}

TEST(CsvMessages, ReadsRowsAsRfc4180HasThem) {
  // The 70,000 blank lines exceed the 65,536-byte row limit if added up, so that case passes only
  // because a blank line resets the row's byte count.
  struct Case {
    const char* name;
    std::string text;
    bool header;
    std::vector<std::string> items;
  } cases[] = {
      {"three fields, the last line without its line end",
       "ABC,Lot 7,3\nDEF",
       false,
       {"labels.csv:1 [ABC][Lot 7][3]", "labels.csv:2 [DEF]--"}},
      {"quotes, a comma and a doubled quote",
       "\"A,B\",\"say \"\"hi\"\"\",2\r\n",
       false,
       {"labels.csv:1 [A,B][say \"hi\"][2]"}},
      {"spaces belong to the field", " A , b \n", false, {"labels.csv:1 [ A ][ b ]-"}},
      {"empty fields leave the run's text line and count",
       "A,,\nB,,5\n",
       false,
       {"labels.csv:1 [A]--", "labels.csv:2 [B]-[5]"}},
      {"a header row is skipped", "message,text,count\nA,x,1\n", true, {"labels.csv:2 [A][x][1]"}},
      {"a quoted line break: the row is named by the line it starts on",
       "A\n\"B\nC\",t\nD\n",
       false,
       {"labels.csv:1 [A]--", "labels.csv:2 [B\nC][t]-", "labels.csv:4 [D]--"}},
      {"blank lines hold no row",
       "A\n\n\r\nB\n",
       false,
       {"labels.csv:1 [A]--", "labels.csv:4 [B]--"}},
      {"blank lines belong to no row, however many",
       std::string(70'000, '\n') + "A\n",
       false,
       {"labels.csv:70001 [A]--"}},
      {"a row with too many fields",
       "A,t,1\nB,t,1,x\nC\n",
       false,
       {"labels.csv:1 [A][t][1]",
        "labels.csv:2 fault: the row has 4 fields; a row is a message, then a text line and a "
        "count if wanted "
        "(--message-column, --text-column and --count-column pick others)",
        "labels.csv:3 [C]--"}},
      {"a quote inside an unquoted field ends the reading",
       "A\nB\"C\nD\n",
       false,
       {"labels.csv:1 [A]--",
        "labels.csv:2 fault: not well-formed CSV: a quote out of place (a field with quotes, "
        "commas or line breaks is quoted whole, and a quote inside it doubled)"}},
      {"a quoted field that never ends: the row is named by the line it starts on",
       "A\n\"B\nC\nD",
       false,
       {"labels.csv:1 [A]--",
        "labels.csv:2 fault: not well-formed CSV: a quoted field that never ends"}},
      {"a carriage return that ends no line ends the reading",
       "A\nB\rC\nD\n",
       false,
       {"labels.csv:1 [A]--",
        "labels.csv:2 fault: not well-formed CSV: a carriage return without a line feed (a line "
        "ends in LF or CR LF, and a field that holds a line break is quoted whole)"}},
      {"a spreadsheet's byte order mark before a quoted field",
       "\xEF\xBB\xBF\"A,1\",t\r\n",
       false,
       {"labels.csv:1 [A,1][t]-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TemporaryFolder folder;
    // Only `header` is set: the delimiter stays a comma and no column is picked, so fields are
    // taken by position.
    std::unique_ptr<MessageSource> source =
        csvMessages(inputOf(folder, c.text), {.header = c.header});
    EXPECT_EQ(readAll(*source, folder.path), c.items);
  }
}

TEST(LineMessages, TakesEachLineWithoutItsLineEndAndSkipsBlankLines) {
  testing_support::TemporaryFolder folder;
  std::unique_ptr<MessageSource> source =
      lineMessages(inputOf(folder, "\nABC\r\n a b \n\n\r\nlast\n\n\n"));
  const std::vector<std::string> items = {"labels.csv:2 [ABC]--", "labels.csv:3 [ a b ]--",
                                          "labels.csv:6 [last]--"};
  EXPECT_EQ(readAll(*source, folder.path), items);
}

// A spreadsheet's or an editor's byte order mark opens the file, and is no part of a message;
// anywhere else it is a character of its line.
TEST(LineMessages, LeaveOutAByteOrderMarkAtTheStartOnly) {
  // In the last case the line is empty once its mark is removed, so it is skipped as blank and no
  // item is expected.
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "ABC\r\n\xEF\xBB\xBF"
       "D\n",
       {"labels.csv:1 [ABC]--",
        "labels.csv:2 [\xEF\xBB\xBF"
        "D]--"}},
      {"\xEF\xBB\xBF"
       "last",
       {"labels.csv:1 [last]--"}},
      {"\xEF\xBB\xBF\n", {}},
  };
  for (const Case& c : cases) {
    testing_support::TemporaryFolder folder;
    EXPECT_EQ(readAll(*lineMessages(inputOf(folder, c.text)), folder.path), c.items);
  }
}

TEST(InputFile, ReadsAFifo) {
  testing_support::TemporaryFolder folder;
  const std::string path = (folder.path / "fifo").string();
  // Opening a FIFO for writing waits for a reader, so the writer runs in the background and lets
  // the shell return. A FIFO cannot be rewound either: the two bytes taken to look for a UTF-16
  // mark, here "A" and its line feed, must be handed out again from memory.
  ASSERT_EQ(
      std::system(("mkfifo '" + path + "' && (printf 'A\\nB\\n' > '" + path + "' &)").c_str()), 0);
  std::unique_ptr<InputFile> input = openedInput(path);
  // Stops the test here, since the line source dereferences its input as it is constructed.
  ASSERT_NE(input, nullptr);
  std::unique_ptr<MessageSource> source = lineMessages(std::move(input));
  const std::vector<std::string> items = {"fifo:1 [A]--", "fifo:2 [B]--"};
  EXPECT_EQ(readAll(*source, folder.path), items);
}

}  // namespace
}  // namespace print_cli
