/*
 * Respells text lines for code page 437 while messages are pulled from another source. Each item
 * comes from the wrapped source, and if spelling changes its text line, a warning is written and
 * the line replaced. The spelling buffer is shared between calls, so its content lasts only until
 * the next text line.
 */
#include "print_cli/transliteration.h"

#include "platform/code_page_437.h"
#include "platform/outside_text.h"
#include "print_cli/close_forms.h"
#include "print_cli/composed_letters.h"

namespace print_cli {

namespace {

bool isControl(char32_t character) {
  return character < 0x20 || (character >= 0x7F && character < 0xA0);
}

}  // namespace

// `given` must not view `spelled`, which is emptied before `given` is read. True means that a
// character was replaced or dropped; composing alone does not count, though `spelled` then holds
// the composed text.
bool spellInCodePage437(std::string_view given, std::string& spelled) {
  spelled.clear();
  // A letter saved decomposed is one that the code page has, not one to spell without its mark.
  const std::string composed = composedForCodePage437(given);
  std::string_view utf8 = composed;
  bool changed = false;
  while (!utf8.empty()) {
    const platform::Utf8Front front = platform::utf8Front(utf8);
    const std::string_view bytes = utf8.substr(0, front.length);
    utf8.remove_prefix(front.length);
    // Bytes that form no character and control characters pass through as they are, like the
    // characters the code page has.
    if (front.kind != platform::Utf8Front::Kind::kCharacter || isControl(front.character) ||
        platform::typedCodePage437Of(front.character)) {
      spelled += bytes;
      continue;
    }
    // Set even when there is no close form, since the character is then left out altogether.
    changed = true;
    if (const char* closeForm = closeFormOf(front.character))
      spelled += closeForm;
  }
  return changed;
}

// Control bytes stay in the words as given, so the caller has to escape them before printing.
std::string spelledTextLineWords(std::string_view given, std::string_view spelled) {
  return "the text line '" + std::string(given) + "' is printed as '" + std::string(spelled) + "'";
}

namespace {

class TransliteratedMessages : public MessageSource {
 public:
  TransliteratedMessages(std::unique_ptr<MessageSource> source, std::FILE* warnings)
      : source_(std::move(source)), warnings_(warnings) {}

  std::optional<SourceItem> next() override {
    std::optional<SourceItem> item = source_->next();
    // The end of the source, faults and items without a text line are handed on as they came.
    if (!item || item->fault || !item->request.textLine)
      return item;
    std::string& textLine = *item->request.textLine;
    if (spellInCodePage437(textLine, spelled_)) {
      // Written before the swap, while `textLine` still holds the text as given.
      std::fprintf(warnings_, "bclbl-print: %s: %s\n",
                   platform::escapeControlBytes(item->origin()).c_str(),
                   platform::escapeControlBytes(spelledTextLineWords(textLine, spelled_)).c_str());
      textLine.swap(spelled_);
    }
    return item;
  }

  // Messages that are alike carry no text line of their own.
  std::optional<std::uint64_t> alikeMessageCount() const override {
    return source_->alikeMessageCount();
  }
  SourceItem alikeMessage(std::uint64_t index) const override {
    return source_->alikeMessage(index);
  }
  std::optional<std::string> notUtf8Hint() const override { return source_->notUtf8Hint(); }

 private:
  std::unique_ptr<MessageSource> source_;
  std::FILE* warnings_;
  std::string spelled_;
};

}  // namespace

std::unique_ptr<MessageSource> transliteratedMessages(std::unique_ptr<MessageSource> source,
                                                      std::FILE* warnings) {
  return std::make_unique<TransliteratedMessages>(std::move(source), warnings);
}

}  // namespace print_cli
