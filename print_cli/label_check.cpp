/*
 * Decides whether a requested label can be printed and builds what printing it needs. checkLabel
 * types the message into code page 437, builds the symbol, measures it against the carriage and
 * the stock's pitch, then takes the text line and the count; the first refusal ends the check. The
 * steps share one CheckedLabel and rely on their order, since the measuring works on the symbol
 * just built. Typing yields one byte for each character, so a later step can find a refused
 * character's UTF-8 spelling by its index. rebuildSymbol repeats the symbol step alone for a label
 * that passed.
 */
#include "print_cli/label_check.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "code39/check_characters.h"
#include "code39/full_ascii.h"
#include "code39/message_field.h"
#include "code39/symbol_text.h"
#include "platform/carriage.h"
#include "platform/code_page_437.h"
#include "print_cli/composed_letters.h"
#include "printer/print_job.h"
#include "printer/stock_pitch.h"
#include "printer/symbol_label.h"

namespace print_cli {

namespace {

// How a refusal of bytes that are not UTF-8 says so.
constexpr std::string_view kNotUtf8 = " is not UTF-8 (byte ";

}  // namespace

// A refusal carries words and no code, so it is recognised by the phrase that typeText puts into
// it; both use the one constant and must go on doing so.
bool isNotUtf8Refusal(const platform::Refusal& refusal) {
  return refusal.words.find(kNotUtf8) != std::string::npos;
}

namespace {

constexpr std::uint8_t kBlank = 32;

// One character of UTF-8 text: the code point and the bytes that spell it.
struct Utf8Character {
  char32_t codePoint;
  std::string_view spelling;
};

// The next character at `at`, strictly as UTF-8 spells it (no overlong forms, no surrogates);
// none for bytes that are not UTF-8.
std::optional<Utf8Character> nextCharacter(std::string_view text, std::size_t at) {
  // Reads text[at] at once, so `at` must lie inside the text.
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80)
    return Utf8Character{lead, text.substr(at, 1)};
  std::size_t length = 0;
  char32_t least = 0;
  // 0xC0 and 0xC1 could start only overlong spellings of ASCII, and lead bytes from 0xF5 up only
  // code points beyond U+10FFFF, so both fall through to the refusal. `least` is the smallest code
  // point that needs this length.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return std::nullopt;
  }
  // A character cut by the end of the text is refused before its missing bytes are read: in
  // "A\xE2\x82" the lead at 1 asks for 3 bytes, and 1 + 3 is more than 3.
  if (at + length > text.size())
    return std::nullopt;
  // The shift leaves the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. For
  // "é", 0xC3 gives 3, and the next byte 0xA9 adds its low six bits: 3 * 64 + 0x29 = 0xE9.
  char32_t codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80)
      return std::nullopt;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule these out: 0xE0 0x80 0x80 spells 0, below its least of
  // 0x800, and 0xED 0xA0 0x80 spells the surrogate U+D800.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return std::nullopt;
  return Utf8Character{codePoint, text.substr(at, length)};
}

std::string quoted(std::string_view spelling) {
  return "'" + std::string(spelling) + "'";
}

// Types `utf8` into `typed` in code page 437; the fault of the first character that cannot be
// typed, which `field` names.
std::optional<platform::Refusal> typeText(std::string_view utf8, std::string_view field,
                                          std::string& typed) {
  typed.clear();
  std::size_t at = 0;
  // Each round copies a run of printable ASCII whole, then looks up one other character. The run
  // ends at bytes from 0x80 up whether char is signed, where they are negative, or unsigned, where
  // they are above 0x7F.
  while (at < utf8.size()) {
    // Printable ASCII is its own code page 437 byte.
    const std::size_t asciiEnd =
        std::find_if(utf8.begin() + static_cast<std::ptrdiff_t>(at), utf8.end(),
                     [](char c) { return c < 0x20 || c >= 0x7F; }) -
        utf8.begin();
    typed.append(utf8.substr(at, asciiEnd - at));
    at = asciiEnd;
    if (at == utf8.size())
      break;
    std::optional<Utf8Character> character = nextCharacter(utf8, at);
    if (!character) {
      // The byte named is the one at which the character starts, even when a later byte is the
      // wrong one: "\xED\xA0\x80" is reported as 0xED.
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(utf8[at]));
      return platform::Refusal{std::string(field) + std::string(kNotUtf8) + byte + ")"};
    }
    std::optional<std::uint8_t> code = platform::typedCodePage437Of(character->codePoint);
    if (!code) {
      // Being in the code page is not enough to be typed. '♪' has a code there but cannot be
      // typed, so it is called a control character, as a tab is; '€' has no code at all and gets
      // the other words.
      if (platform::codePage437Of(character->codePoint) || character->codePoint < 0x20 ||
          character->codePoint == 0x7F) {
        char name[16];
        std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character->codePoint));
        return platform::Refusal{std::string(field) + " holds a control character (" + name +
                                 "), which cannot be typed"};
      }
      return platform::Refusal{quoted(character->spelling) +
                               " is not in code page 437, the printer's characters"};
    }
    // One byte is typed however many bytes spelled the character. spellingAt depends on this: an
    // index into `typed` is also a count of characters in `utf8`.
    typed.push_back(static_cast<char>(*code));
    at += character->spelling.size();
  }
  return std::nullopt;
}

// The UTF-8 spelling of the `index`th character of `utf8`, which `typedText` took whole.
std::string_view spellingAt(std::string_view utf8, std::size_t index) {
  // Walks from the start because characters differ in length: in "é,B" index 1 is the comma, at
  // byte 2. The results are used without a test, so `utf8` must have passed typeText and `index`
  // must be below its number of characters.
  std::size_t at = 0;
  for (std::size_t i = 0; i < index; ++i)
    at += nextCharacter(utf8, at)->spelling.size();
  return nextCharacter(utf8, at)->spelling;
}

platform::Refusal tooLong(std::string_view field, std::size_t length) {
  return {std::string(field) + " has " + std::to_string(length) + " characters; its field takes " +
          std::to_string(code39::kFieldWidth)};
}

// "8-inch", "13.6-inch".
std::string carriageWords(int tenths) {
  char words[32];
  std::snprintf(words, sizeof words, "%g-inch", tenths / 10.0);
  return words;
}

// The fault of a symbol wider than the carriage, which would print cut, for no scanner to read:
// its width and the largest size at which it fits.
std::optional<platform::Refusal> carriageFault(const RunSettings& settings,
                                               const LabelRequest& request,
                                               const CheckedLabel& label) {
  const menus::BarCodeSize size = settings.labelSettings.barCodeSize;
  // Multiplied before the division, so that the tenths count: 136 / 10 done first would make 13
  // inches of 13.6.
  const int carriageColumns = settings.carriageTenths * printer::kGraphicsColumnsPerInch / 10;
  // A label without a bar code has 0 columns and so passes here at once.
  const int columns = symbolColumns(settings, label, size);
  if (columns <= carriageColumns)
    return std::nullopt;
  const auto inches = [](int columnCount) {
    return platform::inchesText(static_cast<double>(columnCount) /
                                printer::kGraphicsColumnsPerInch);
  };
  std::string fault = quoted(request.message) + " is " + inches(columns) + " wide at size " +
                      std::to_string(size) + ", wider than the " +
                      carriageWords(settings.carriageTenths) + " carriage: ";
  // Sizes are tried downwards, so the first that fits is the largest. At size 1 there is nothing
  // smaller to try, and the words become "it fits at no size".
  for (menus::BarCodeSize smaller = size - 1; smaller >= 1; --smaller) {
    const int fitting = symbolColumns(settings, label, smaller);
    if (fitting <= carriageColumns)
      return platform::Refusal{fault + "it fits at size " + std::to_string(smaller) + " (" +
                               inches(fitting) + ")"};
  }
  fault += "it fits at no size";
  // The wide carriage is suggested only when no smaller size fits, the run is not on one already,
  // and the symbol would fit it at the size asked for.
  const int wideColumns = platform::kWideCarriageTenths * printer::kGraphicsColumnsPerInch / 10;
  if (settings.carriageTenths < platform::kWideCarriageTenths && columns <= wideColumns)
    fault += "; a wide carriage takes it (--carriage 13.6)";
  return platform::Refusal{fault};
}

// The fault of a QR Code's label taller than the stock's pitch, which would print over the next.
std::optional<platform::Refusal> pitchFault(const RunSettings& settings,
                                            const LabelRequest& request,
                                            const CheckedLabel& label) {
  // Only a matrix symbol has a height of its own; the advance of other labels follows from the
  // settings alone, so it is not a matter of one message.
  if (settings.pitchUnits == 0 || !label.modules || !label.modules->matrix)
    return std::nullopt;
  const int advance = printer::symbolLabelAdvance(*label.modules, settings.labelSettings);
  if (printer::fitsPitch(advance, settings.pitchUnits))
    return std::nullopt;
  // The advance and the pitch are both in feed units, whose number to the inch depends on the
  // printer kind; the refusal gives them in inches.
  const int unitsPerInch = printer::feedUnitsPerInch(settings.labelSettings.printerKind);
  const auto inches = [&](double units) { return platform::inchesText(units / unitsPerInch); };
  return platform::Refusal{quoted(request.message) + ": its label is " + inches(advance) +
                           " tall at size " + std::to_string(settings.labelSettings.barCodeSize) +
                           ", taller than the pitch of " + inches(settings.pitchUnits)};
}

platform::Refusal countFault(std::string_view text) {
  return {"the count must be a whole number from 1 to " + std::to_string(kLargestLabelCount) +
          ", not '" + std::string(text) + "'"};
}

// The check character, the read-back and the message check of a Code 39 message, typed as
// the message field takes it into `label`; the fault of the first character that stops them.
// `message` is the UTF-8 it was given as.
std::optional<platform::Refusal> buildCode39Symbol(const code39::SymbologyTables& tables,
                                                   const RunSettings& settings,
                                                   std::string_view message, CheckedLabel& label) {
  std::string& field = label.barCodeMessage;
  const menus::CheckCharacterMethod method = settings.labelSettings.checkMethod;
  // The check character is worked out while spaces are still space marks, and even for labels
  // without bar codes. That is why "é" is refused there under modulus 43 but taken with no check
  // method.
  if (method != menus::CheckCharacterMethod::kNone) {
    std::optional<std::uint8_t> checkCharacter =
        code39::computeCheckCharacter(tables, field, method);
    if (!checkCharacter) {
      // Looks for the first character without a check value. If it is a Code 39 character all the
      // same, as '*' is, leaving out the check would help, so the words say so; for ',' they would
      // not.
      for (std::size_t i = 0; i < field.size(); ++i) {
        const auto code = static_cast<std::uint8_t>(field[i]);
        if (code39::checkValueOf(tables, code))
          continue;
        const std::string character = quoted(spellingAt(message, i));
        if (code39::isCode39Character(tables, code))
          return platform::Refusal{character +
                                   " takes no check character: leave it out, or give --check none"};
        return platform::Refusal{character + " is not a Code 39 character"};
      }
    }
    // The message was held to the field's width before this, so the result can be one longer: 49
    // characters typed become 50.
    field.push_back(static_cast<char>(*checkCharacter));
  }
  // The read-back turns each space mark back into a space.
  for (char& character : field) {
    // This runs after the check character is added, because that can be a space mark too: "Z3"
    // sums to 35 + 3 = 38, the space, and ends as "Z3 ".
    if (static_cast<std::uint8_t>(character) == code39::kSpaceMark)
      character = static_cast<char>(kBlank);
  }
  label.elementSequence.clear();
  // The print job's own message check decides; the fault names what it met.
  if (menus::hasBarCodes(settings.labelSettings.barCodeSize) &&
      !code39::buildElementSequenceInto(tables, code39::buildSymbolText(field),
                                        label.elementSequence)) {
    // A foreign character is looked for first. When there is none, as in "A*B", what remains is a
    // '*' out of place.
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (!code39::isCode39Character(tables, static_cast<std::uint8_t>(field[i])))
        return platform::Refusal{quoted(spellingAt(message, i)) + " is not a Code 39 character"};
    }
    return platform::Refusal{
        "'*' starts and stops the symbol: it stands only first and last, with something "
        "between"};
  }
  return std::nullopt;
}

std::string_view symbologyName(const RunSettings& settings) {
  switch (settings.symbology) {
    case Symbology::kCode39:
      return "Code 39";
    case Symbology::kCode39FullAscii:
      return "Code 39 Full ASCII";
    case Symbology::kCode128:
      return settings.gs1 ? "GS1-128" : "Code 128";
    case Symbology::kQrCode:
      return "QR Code";
  }
  // Each enumerator returns above; this serves a value outside the enumeration.
  return "";
}

// The symbol of a symbology other than Code 39 into `label`, from `message` (UTF-8) as it was
// given; the fault when the symbology cannot hold it. Nothing for a label without a bar code.
std::optional<platform::Refusal> buildOtherSymbol(const code39::SymbologyTables& tables,
                                                  const RunSettings& settings,
                                                  std::string_view message, CheckedLabel& label) {
  // `label` may still hold the symbol of the message before. Both forms are emptied ahead of the
  // early return, or a label without a bar code would be measured by the old one.
  label.elementSequence.clear();
  label.modules.reset();
  if (!menus::hasBarCodes(settings.labelSettings.barCodeSize))
    return std::nullopt;
  if (settings.symbology == Symbology::kCode39FullAscii) {
    // Full ASCII keeps the message as typed: its check character goes into the symbol's characters
    // and not into barCodeMessage.
    const std::string& typed = label.barCodeMessage;
    std::optional<std::string> characters =
        code39::fullAsciiSymbolCharacters(tables, typed, settings.labelSettings.checkMethod);
    if (!characters) {
      // The position in the typed bytes is the character's index in `message`, from which its
      // UTF-8 spelling is quoted.
      const auto beyond = std::find_if(
          typed.begin(), typed.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      return platform::Refusal{
          quoted(spellingAt(message, static_cast<std::size_t>(beyond - typed.begin()))) +
          " is not an ASCII character, which Code 39 Full ASCII holds"};
    }
    code39::buildElementSequenceInto(tables, code39::buildSymbolText(*characters),
                                     label.elementSequence);
    return std::nullopt;
  }
  const symbols::SymbolRequest request{.symbology = settings.symbology == Symbology::kQrCode
                                                        ? symbols::Symbology::kQrCode
                                                        : symbols::Symbology::kCode128,
                                       .gs1 = settings.gs1,
                                       .qrErrorCorrection = settings.qrErrorCorrection};
  // The encoder gets the UTF-8 message, not the code page 437 bytes in barCodeMessage. It answers
  // with the modules or with a string that says why it cannot encode them.
  auto encoded = symbols::encodeSymbol(request, message);
  if (const std::string* reason = std::get_if<std::string>(&encoded))
    return platform::Refusal{std::string(symbologyName(settings)) + " cannot hold it: " + *reason};
  label.modules = std::move(std::get<symbols::SymbolModules>(encoded));
  return std::nullopt;
}

// Types a text line as typeText does; letters saved decomposed, a letter and its combining
// mark, are typed as the one letter they are.
std::optional<platform::Refusal> typeTextLine(std::string_view textLine, std::string& typed) {
  // Composing shortens the text, so an "e" and its combining accent count as one character of the
  // field. The message is typed uncomposed, which keeps its indexes right for spellingAt.
  return typeText(composedForCodePage437(textLine), "the text line", typed);
}

}  // namespace

int symbolColumns(const RunSettings& settings, const CheckedLabel& label, menus::BarCodeSize size) {
  if (label.modules) {
    // Only the size is replaced in the copy, so one symbol can be measured at several sizes
    // without being built again.
    menus::LabelSettings sized = settings.labelSettings;
    sized.barCodeSize = size;
    return printer::symbolWidthInGraphicsColumns(*label.modules, sized);
  }
  // An empty sequence stands for a label without a bar code.
  if (label.elementSequence.empty())
    return 0;
  return printer::columnCount(
      label.elementSequence, printer::barCodeSizeProfile(size, settings.labelSettings.printerKind));
}

std::optional<int> parseLabelCount(std::string_view text) {
  int count = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a minus sign and stops quietly at the first character that is no digit. Hence
  // the test of the first character, which refuses "-5" and " 5", and that of `stop`, which
  // refuses "5x". A number too large for int comes back in `status`; "007" is taken as 7.
  auto [stop, status] = std::from_chars(text.data(), end, count);
  if (text.empty() || text[0] < '0' || text[0] > '9' || status != std::errc{} || stop != end ||
      count < 1 || count > kLargestLabelCount) {
    return std::nullopt;
  }
  return count;
}

std::optional<platform::Refusal> textLineFault(std::string_view textLine) {
  std::string line;
  if (std::optional<platform::Refusal> fault = typeTextLine(textLine, line))
    return fault;
  // The length is that of the typed line, so "é" counts once although UTF-8 spells it with two
  // bytes.
  if (line.size() > static_cast<std::size_t>(code39::kFieldWidth))
    return tooLong("the text line", line.size());
  return std::nullopt;
}

std::optional<platform::Refusal> checkLabel(const code39::SymbologyTables& tables,
                                            const RunSettings& settings,
                                            const LabelRequest& request, CheckedLabel& label) {
  if (request.message.empty())
    return platform::Refusal{"the message is empty"};
  // The message field: letters as capitals, spaces as the space mark.
  std::string& field = label.barCodeMessage;
  // From here on the field holds code page 437, and the steps below change it in place.
  if (std::optional<platform::Refusal> fault = typeText(request.message, "the message", field))
    return fault;
  // The other symbologies take the message as it was given.
  const bool code39 = settings.symbology == Symbology::kCode39;
  for (char& character : field) {
    if (code39)
      character =
          static_cast<char>(code39::messageFieldCharacter(static_cast<std::uint8_t>(character)));
  }
  // Tested before the symbol is built, so a check character does not count against the width.
  if (field.size() > static_cast<std::size_t>(code39::kFieldWidth))
    return tooLong("the message", field.size());

  // The symbol must be in `label` before the carriage and the pitch are tested, as both measure
  // it.
  if (std::optional<platform::Refusal> fault =
          code39 ? buildCode39Symbol(tables, settings, request.message, label)
                 : buildOtherSymbol(tables, settings, request.message, label))
    return fault;
  if (std::optional<platform::Refusal> fault = carriageFault(settings, request, label))
    return fault;
  if (std::optional<platform::Refusal> fault = pitchFault(settings, request, label))
    return fault;

  // A text line of the message's own replaces the run's even when it is empty, which gives one
  // label no text line.
  const std::string& textLine = request.textLine ? *request.textLine : settings.textLine;
  if (std::optional<platform::Refusal> fault = typeTextLine(textLine, label.textLine))
    return fault;
  // Blanks at the end still count here, so 50 of them are refused. In a line of blanks alone the
  // search below finds nothing and returns npos, which plus 1 is 0: the whole line is erased.
  if (label.textLine.size() > static_cast<std::size_t>(code39::kFieldWidth))
    return tooLong("the text line", label.textLine.size());
  // The read-back drops the blanks at the end of the text line.
  label.textLine.erase(label.textLine.find_last_not_of(static_cast<char>(kBlank)) + 1);

  // Set on each check, so a label used again does not keep the count of the message before.
  label.labelCount = settings.labelCount;
  if (request.labelCount) {
    std::optional<int> count = parseLabelCount(*request.labelCount);
    if (!count)
      return countFault(*request.labelCount);
    label.labelCount = *count;
  }
  return std::nullopt;
}

void rebuildSymbol(const code39::SymbologyTables& tables, const RunSettings& settings,
                   CheckedLabel& label) {
  // For Code 39 the kept message already ends in its check character, so the symbol is built from
  // it without working that out again. The others go through their first build once more, with the
  // message turned back into UTF-8, and Full ASCII gets its check character there.
  if (settings.symbology != Symbology::kCode39) {
    buildOtherSymbol(tables, settings, platform::toUtf8(label.barCodeMessage), label);
    return;
  }
  label.elementSequence.clear();
  if (menus::hasBarCodes(settings.labelSettings.barCodeSize)) {
    code39::buildElementSequenceInto(tables, code39::buildSymbolText(label.barCodeMessage),
                                     label.elementSequence);
  }
}

}  // namespace print_cli
