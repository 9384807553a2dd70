#include "symbols/symbol_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace symbols {
namespace {

std::string rowText(const SymbolModules& modules, int row, int first, int count) {
  std::string text;
  for (int column = first; column < first + count; ++column)
    text.push_back(modules.isDark(row, column) ? '1' : '0');
  return text;
}

SymbolModules encoded(const SymbolRequest& request, const std::string& message) {
  auto result = encodeSymbol(request, message);
  if (const std::string* fault = std::get_if<std::string>(&result))
    ADD_FAILURE() << message << ": " << *fault;
  return std::get<SymbolModules>(result);
}

// Widths worked out by hand: 11 modules a character (start, data, Modulus 103 check) and 13
// for the stop; the shortest encoding packs digit pairs into set C.
TEST(Code128, TakesTheShortestEncoding) {
  struct Case {
    const char* message;
    int characters;  // start, data and check characters
  } cases[] = {
      {"ABC", 5},        // start B, A, B, C, check
      {"1234", 4},       // start C, 12, 34, check
      {"A12345678", 8},  // start B, A, code C, 12, 34, 56, 78, check
      {"12345", 6},      // start C, 12, 34, code B, 5, check (or B first: the same)
      {"abc\t", 7},      // start B, a, b, c, shift, tab, check
  };
  for (const Case& c : cases) {
    const SymbolModules modules = encoded({.symbology = Symbology::kCode128}, c.message);
    EXPECT_EQ(modules.width, c.characters * 11 + 13) << c.message;
    EXPECT_EQ(modules.rows, 1);
    EXPECT_FALSE(modules.matrix);
  }
}

TEST(Code128, EndsInItsModulus103CheckAndTheStop) {
  const SymbolModules modules = encoded({.symbology = Symbology::kCode128}, "ABC");
  // Start B (104) + A (33) × 1 + B (34) × 2 + C (35) × 3 = 310, which is 1 modulo 103: "!".
  EXPECT_EQ(rowText(modules, 0, 0, 11), "11010010000");   // start B
  EXPECT_EQ(rowText(modules, 0, 44, 11), "11001101100");  // value 1
  EXPECT_EQ(rowText(modules, 0, 55, 13), "1100011101011");
}

TEST(Gs1128, TakesApplicationIdentifiersInParentheses) {
  const SymbolRequest gs1{.symbology = Symbology::kCode128, .gs1 = true};
  const SymbolModules modules = encoded(gs1, "(00)123456789012345675");
  // Start C, FNC1, ten digit pairs, check: 13 characters.
  EXPECT_EQ(modules.width, 13 * 11 + 13);
  EXPECT_EQ(rowText(modules, 0, 11, 11), "11110101110");  // FNC1 first: GS1
}

TEST(SymbolRefusals, SayWhatIsWrongWithTheMessage) {
  const SymbolRequest code128{.symbology = Symbology::kCode128};
  const SymbolRequest gs1{.symbology = Symbology::kCode128, .gs1 = true};
  const SymbolRequest qr{.symbology = Symbology::kQrCode};
  struct Case {
    SymbolRequest request;
    std::string message;
    const char* words;
  } cases[] = {
      {gs1, "(00)123456789012345670", "checksum"},  // SSCC check digit is 5
      {gs1, "(00)1234", "length"},                  // an SSCC has 18 digits
      {gs1, "00123456789012345675", "AI"},          // no Application Identifier
      {code128, "\xE2\x82\xAC", "8859-1"},          // the euro sign
      {qr, std::string(8000, '7'), "too long"},
  };
  for (const Case& c : cases) {
    auto result = encodeSymbol(c.request, c.message);
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.message;
    const std::string& fault = std::get<std::string>(result);
    EXPECT_NE(fault.find(c.words), std::string::npos) << fault;
    EXPECT_FALSE(fault.starts_with("Error")) << fault;
  }
}

// A version 1 symbol (21 modules) holds 25, 20, 16 or 10 alphanumeric characters at levels
// L, M, Q and H; version 2 (25 modules) holds more.
TEST(QrCode, GrowsWithItsErrorCorrectionLevel) {
  struct Case {
    QrErrorCorrection level;
    int width;
  } cases[] = {
      {QrErrorCorrection::kLow, 21},
      {QrErrorCorrection::kMedium, 21},
      {QrErrorCorrection::kQuartile, 25},
      {QrErrorCorrection::kHigh, 25},
  };
  for (const Case& c : cases) {
    const SymbolModules modules = encoded(
        {.symbology = Symbology::kQrCode, .qrErrorCorrection = c.level}, "HELLO WORLD 12345678");
    EXPECT_EQ(modules.width, c.width) << static_cast<int>(c.level);
    EXPECT_EQ(modules.rows, c.width);
    EXPECT_TRUE(modules.matrix);
    // The finder patterns in three corners.
    EXPECT_EQ(rowText(modules, 0, 0, 8), "11111110");
    EXPECT_EQ(rowText(modules, 2, 0, 7), "1011101");
    EXPECT_EQ(rowText(modules, 0, c.width - 7, 7), "1111111");
    EXPECT_EQ(rowText(modules, c.width - 1, 0, 7), "1111111");
  }
}

}  // namespace
}  // namespace symbols
