#include "print_cli/csv_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace print_cli {
namespace {

// Feeds `text` a line at a time as the line reader gives it (each line without its LF, the last
// one whether or not it ends in one) and tells what came of it: each row as its fields in
// brackets, then "malformed: ..." if it is not well-formed. Each line lies in a buffer that is
// scribbled over before the next one, so a row that held on to an earlier line shows it.
std::vector<std::string> rowsOf(CsvRows& rows, const std::string& text) {
  std::vector<std::string> seen;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    line.assign(text, start, end - start);
    start = end + 1;
    const CsvRows::Outcome outcome = rows.readLine(line);
    if (outcome == CsvRows::Outcome::kMalformed) {
      seen.push_back("malformed: " + std::string(rows.malformed()));
      return seen;
    }
    if (outcome == CsvRows::Outcome::kRow) {
      std::string row;
      for (std::string_view field : rows.fields())
        row += "[" + std::string(field) + "]";
      seen.push_back(row);
    }
    line.assign(line.size(), 'X');
  }
  if (!rows.finish())
    seen.push_back("malformed: " + std::string(rows.malformed()));
  return seen;
}

constexpr const char* kQuoteOutOfPlace =
    "malformed: a quote out of place (a field with quotes, commas or line breaks is quoted "
    "whole, and a quote inside it doubled)";
constexpr const char* kLoneCarriageReturn =
    "malformed: a carriage return without a line feed (a line ends in LF or CR LF, and a field "
    "that holds a line break is quoted whole)";

TEST(CsvRows, SplitsRowsIntoFields) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {"plain fields, LF and CR LF line ends", "A,b c,3\r\nD\n", {"[A][b c][3]", "[D]"}},
      {"the last line without its line end", "A\nB,2", {"[A]", "[B][2]"}},
      {"spaces belong to the field", " A , b ,\t\n", {"[ A ][ b ][\t]"}},
      {"empty fields, and a comma at the end", "A,,\n,\r\n", {"[A][][]", "[][]"}},
      {"quoted fields with commas and empty quotes", "\"A,1\",\"\",\"x\"\r\n", {"[A,1][][x]"}},
      {"doubled quotes between plain fields, and one right after the opening quote",
       "P,\"say \"\"hi\"\"\",9\n\"\"\"\",\"a\"\"\"\n",
       {"[P][say \"hi\"][9]", "[\"][a\"]"}},
      {"a quoted line break keeps the fields before and after it",
       "P,\"B\nC\"\"\n\nD\",Q\nnext,row\n",
       {"[P][B\nC\"\n\nD][Q]", "[next][row]"}},
      {"CR LF and a lone CR inside quotes are the field's own",
       "\"a\r\nb\",\"c\rd\"\r\n",
       {"[a\r\nb][c\rd]"}},
      {"blank lines hold no row", "\nA\n\r\n\nB\n", {"[A]", "[B]"}},
      {"an empty input", "", {}},
      {"a quote inside an unquoted field", "A\nB\"C\n", {"[A]", kQuoteOutOfPlace}},
      {"text after a closing quote", "\"A\"B,C\n", {kQuoteOutOfPlace}},
      {"a space after a closing quote", "\"A\" ,B\n", {kQuoteOutOfPlace}},
      {"a carriage return inside an unquoted field", "A\rB,C\r\n", {kLoneCarriageReturn}},
      {"a carriage return after a closing quote", "\"A\"\r,B\n", {kLoneCarriageReturn}},
      {"a quoted field that never ends",
       "A\n\"B\"\"\nC",
       {"[A]", "malformed: a quoted field that never ends"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CsvRows rows;
    EXPECT_EQ(rowsOf(rows, c.text), c.rows);
  }
}

TEST(CsvRows, TellsWhatEachLineDid) {
  CsvRows rows;
  EXPECT_EQ(rows.readLine("\r"), CsvRows::Outcome::kBlankLine);
  EXPECT_EQ(rows.readLine("A,\"B"), CsvRows::Outcome::kRowGoesOn);
  EXPECT_EQ(rows.readLine(""), CsvRows::Outcome::kRowGoesOn);
  EXPECT_EQ(rows.readLine("C\""), CsvRows::Outcome::kRow);
  EXPECT_EQ(rows.fields(), (std::vector<std::string_view>{"A", "B\n\nC"}));
  EXPECT_TRUE(rows.finish());
}

}  // namespace
}  // namespace print_cli
