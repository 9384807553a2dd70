/*
 * Writes labels as the pages of one PDF, straight to an open stream. The first add() writes the
 * header and the font; each add() then writes a content stream and a page, preceded by a new
 * drawing unless the marks equal those last drawn. Objects refer to each other by number, so the
 * page tree and catalogue can wait for finish(), which also writes the cross-reference table from
 * the offsets that beginObject() recorded. A failure sets failed_, which silences later writes
 * until checked() reports it.
 */
#include "preview/pdf_document.h"

#include <cairo-ft.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/code_page_437.h"
#include "preview/dot_shapes.h"
#include "preview/label_drawing.h"

namespace preview {

namespace {

// These numbers are fixed so that an object can be named before it is written: each page names
// kPages as its parent, though finish() writes that last. Labels take numbers from 8 on.
constexpr std::uint64_t kCatalog = 1;
constexpr std::uint64_t kPages = 2;
constexpr std::uint64_t kFont = 3;
constexpr std::uint64_t kDescendantFont = 4;
constexpr std::uint64_t kFontDescriptor = 5;
constexpr std::uint64_t kFontFile = 6;
constexpr std::uint64_t kToUnicode = 7;
constexpr std::uint64_t kFirstFreeObject = 8;

/// A number as PDF writes it: the shortest decimal that reads back as it.
void appendExactly(std::string& text, double value) {
  char digits[32];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, status == std::errc{} ? end : digits);
}

/// A length or a place, to a ten-thousandth of its unit: far below a dot.
void appendNumber(std::string& text, double value) {
  // A third becomes 0.3333, which keeps the drawing streams short.
  appendExactly(text, std::round(value * 10'000) / 10'000);
}

void appendNumber(std::string& text, std::int64_t value) {
  char digits[24];
  const auto [end, status] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, status == std::errc{} ? end : digits);
}

std::string reference(std::uint64_t object) {
  return std::to_string(object) + " 0 R";
}

/// The font file's bytes; empty when it cannot be read.
std::string fileBytes(const std::string& path) {
  if (path.empty()) {
    return "";
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // A file that could not be opened leaves this stream in a failed state. An empty file gives an
  // empty string as well, so callers treat the two alike.
  return file ? bytes.str() : "";
}

}  // namespace

PdfDocument::~PdfDocument() {
  // The smart pointer frees only the z_stream itself; zlib's inner buffers need deflateEnd().
  // compressed() drops the pointer when initialisation fails, so a set pointer means an
  // initialised compressor.
  if (deflater_) {
    deflateEnd(deflater_.get());
  }
}

PdfDocument::PdfDocument(std::FILE* out, std::string name, const LabelFont& font)
    : out_(out), name_(std::move(name)), font_(font), glyphs_(256) {
  // The advance is in thousandths of the font size, the unit of PDF glyph widths, and size_ is in
  // points. A font size of 720 ticks gives 1000 * 432 / 720 = 600 and 720 / 60 = 12 points.
  advance_ = 1000 * static_cast<double>(kCharacterPitch) / font.size();
  size_ = font.size() * kPointsPerTick;
  // The glyph of each byte as cairo's drawing finds it, so that both show the same ones.
  cairo_matrix_t unit;
  cairo_matrix_init_identity(&unit);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(font.face(), &unit, &unit, options);
  cairo_font_options_destroy(options);
  for (int byte = 0; byte < 256; ++byte) {
    std::string character;
    platform::appendUtf8(character, platform::glyphOf(static_cast<std::uint8_t>(byte)));
    // A null array makes cairo allocate one, which has to be freed below.
    cairo_glyph_t* found = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(scaled, 0, 0, character.data(),
                                         static_cast<int>(character.size()), &found, &count,
                                         nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
      if (count > 0) {
        // Only the first glyph is kept, one per byte. Sixteen bits match the four hex digits that
        // drawingOf() writes; a byte for which nothing is found keeps its empty entry.
        glyphs_[static_cast<std::size_t>(byte)] = static_cast<std::uint16_t>(found[0].index);
      }
      cairo_glyph_free(found);
    }
  }
  cairo_scaled_font_destroy(scaled);
}

// All output has to pass through here, because written_ is the position from which the object
// offsets are taken. After a failure nothing more is written, so the errno of the first failed
// write is kept for the message.
void PdfDocument::write(const std::string& text) {
  if (failed_) {
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
    failed_ = true;
    writeError_ = errno;
  }
  written_ += text.size();
}

void PdfDocument::beginObject(std::uint64_t number) {
  // Numbers may arrive out of order, as kPages and kCatalog do. Gaps are filled with 0, which can
  // stand for "not written" because the header comes first and no object starts at offset 0.
  if (offsets_.size() <= number) {
    offsets_.resize(number + 1, 0);
  }
  // Taken before the write, so that it points at the first digit of the object's number.
  offsets_[number] = written_;
  write(std::to_string(number) + " 0 obj\n");
}

std::string PdfDocument::compressed(const std::string& data) {
  // One compressor for the file, reset for each stream: a label's stream is a few KiB, which
  // setting up a compressor anew would cost about as much as compressing.
  if (!deflater_) {
    deflater_ = std::make_unique<z_stream>();
    if (deflateInit(deflater_.get(), Z_BEST_SPEED) != Z_OK) {
      deflater_.reset();
      failed_ = true;
      return "";
    }
  } else {
    deflateReset(deflater_.get());
  }
  // The bound is the worst case for this much input, so a single deflate() call with Z_FINISH can
  // complete the stream. Anything but Z_STREAM_END is therefore a failure.
  std::string out(deflateBound(deflater_.get(), static_cast<uLong>(data.size())), '\0');
  deflater_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  deflater_->avail_in = static_cast<uInt>(data.size());
  deflater_->next_out = reinterpret_cast<Bytef*>(out.data());
  deflater_->avail_out = static_cast<uInt>(out.size());
  if (deflate(deflater_.get(), Z_FINISH) != Z_STREAM_END) {
    failed_ = true;
    return "";
  }
  // Resetting the compressor also zeroes total_out, so this is the size of the present stream
  // alone.
  out.resize(deflater_->total_out);
  return out;
}

void PdfDocument::writeStream(std::uint64_t number, const std::string& dictionary,
                              const std::string& data) {
  // Compression comes first because the dictionary, written ahead of the data, states the packed
  // length. The newline before endstream is not counted in it.
  const std::string packed = compressed(data);
  beginObject(number);
  write("<< " + dictionary + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
        " >>\nstream\n");
  write(packed);
  write("\nendstream\nendobj\n");
}

// Writes objects 3 to 7. With Identity-H the two-byte codes in the text are the glyph numbers
// themselves, so toUnicode() is needed to lead back from them to characters.
void PdfDocument::writeFont() {
  // The font's measures in its glyph space of 1000 units, from FreeType through cairo.
  cairo_matrix_t unit;
  cairo_matrix_init_identity(&unit);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(font_.face(), &unit, &unit, options);
  cairo_font_options_destroy(options);
  // These values stand if the face cannot be locked.
  std::string box = "[-500 -300 1000 1000]";
  std::int64_t ascent = 800;
  std::int64_t descent = -200;
  std::string fontName = "LabelFont";
  if (FT_Face face = cairo_ft_scaled_font_lock_face(scaled); face != nullptr) {
    auto units = [&](long value) {
      // With 2048 units per em, 1638 becomes 1638000 / 2048 = 799, the fraction being dropped. The
      // lower limit of 1 prevents a division by zero for a face that states no em size.
      return static_cast<std::int64_t>(value * 1000 / std::max<long>(face->units_per_EM, 1));
    };
    box = "[" + std::to_string(units(face->bbox.xMin)) + " " +
          std::to_string(units(face->bbox.yMin)) + " " + std::to_string(units(face->bbox.xMax)) +
          " " + std::to_string(units(face->bbox.yMax)) + "]";
    ascent = units(face->ascender);
    descent = units(face->descender);
    if (const char* postScript = FT_Get_Postscript_Name(face)) {
      // The name belongs to the face, so it is copied before the face is unlocked.
      fontName = postScript;
    }
    cairo_ft_scaled_font_unlock_face(scaled);
  }
  cairo_scaled_font_destroy(scaled);

  const std::string file = fileBytes(font_.file());
  // "OTTO" opens an OpenType file with CFF outlines. It decides the descendant font's subtype, the
  // key that embeds the file and the entries of the file's own stream, and these have to agree.
  const bool openType = file.starts_with("OTTO");
  beginObject(kFont);
  write("<< /Type /Font /Subtype /Type0 /BaseFont /" + fontName +
        " /Encoding /Identity-H /DescendantFonts [" + reference(kDescendantFont) + "] /ToUnicode " +
        reference(kToUnicode) + " >>\nendobj\n");
  // Readers take a whole number of units: the rest of the advance is the text's horizontal
  // scaling.
  std::string advance;
  // This has to round to the same integer as drawingOf() does, since the scaling there makes up
  // for exactly this rounding. Both lround() and round() take halves away from zero.
  appendNumber(advance, static_cast<std::int64_t>(std::lround(advance_)));
  beginObject(kDescendantFont);
  write(std::string("<< /Type /Font /Subtype ") + (openType ? "/CIDFontType0" : "/CIDFontType2") +
        " /BaseFont /" + fontName +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>" +
        " /FontDescriptor " + reference(kFontDescriptor) + " /DW " + advance +
        (openType ? "" : " /CIDToGIDMap /Identity") + " >>\nendobj\n");
  beginObject(kFontDescriptor);
  write("<< /Type /FontDescriptor /FontName /" + fontName + " /Flags 5 /FontBBox " + box +
        " /ItalicAngle 0 /Ascent " + std::to_string(ascent) + " /Descent " +
        std::to_string(descent) + " /CapHeight " +
        std::to_string(static_cast<std::int64_t>(1000 * font_.capHeight() / font_.size())) +
        " /StemV 80" +
        (file.empty() ? "" : (openType ? " /FontFile3 " : " /FontFile2 ") + reference(kFontFile)) +
        " >>\nendobj\n");
  writeStream(kToUnicode, "", toUnicode());
  // The same test as in the descriptor above: without the file's bytes, neither the reference nor
  // the object is written, and finish() lists the number as free.
  if (!file.empty()) {
    writeStream(kFontFile,
                openType ? "/Subtype /OpenType" : "/Length1 " + std::to_string(file.size()), file);
  }
}

std::string PdfDocument::toUnicode() const {
  // Each glyph the text shows, with the character of the first byte that shows it, so that the
  // labels' text can be searched and copied.
  std::vector<std::pair<std::uint16_t, char32_t>> characters;
  for (std::size_t byte = 0; byte < glyphs_.size(); ++byte) {
    const auto glyph = glyphs_[byte];
    // Several bytes may share a glyph, but a code may be mapped only once. The linear search is
    // cheap, with at most 256 entries.
    if (glyph && std::none_of(characters.begin(), characters.end(),
                              [&](const auto& known) { return known.first == *glyph; })) {
      characters.emplace_back(*glyph, platform::glyphOf(static_cast<std::uint8_t>(byte)));
    }
  }
  char hex[32];
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // A block holds at most 100 of them.
  for (std::size_t first = 0; first < characters.size(); first += 100) {
    // 230 characters would give blocks of 100, 100 and 30. Each block states its count before its
    // entries.
    const std::size_t count = std::min<std::size_t>(100, characters.size() - first);
    map += std::to_string(count) + " beginbfchar\n";
    for (std::size_t i = first; i < first + count; ++i) {
      // Four digits are enough for the character too, as those of code page 437 lie below U+10000.
      std::snprintf(hex, sizeof hex, "<%04X> <%04X>\n", characters[i].first,
                    static_cast<unsigned>(characters[i].second));
      map += hex;
    }
    map += "endbfchar\n";
  }
  return map + "endcmap\nCMapName currentdict /CMapResource defineresource pop\nend\nend\n";
}

std::string PdfDocument::drawingOf(const Label& label) {
  const double height = static_cast<double>(label.height) * kPointsPerTick;
  std::string content;
  // The bars in ticks, from the top left corner down: whole numbers, but for the diameter.
  content += "q 1 0 0 -1 0 ";
  // The first matrix turns the y axis over and the second scales ticks to points. On a label 4320
  // ticks high, 72 points, y = 0 lands at 72 and y = 2160 at 36.
  appendNumber(content, height);
  content += " cm ";
  appendExactly(content, kPointsPerTick);
  content += " 0 0 ";
  appendExactly(content, kPointsPerTick);
  content += " 0 0 cm 0 g 0 G 1 j 1 J\n";
  const std::vector<DotShape> shapes = dotShapesOf(label);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // Neighbouring shapes of equal diameter form one path, painted by one B. The line width
    // applies when a path is painted, so the path so far must be painted before the width changes.
    if (i == 0 || shapes[i].diameter != shapes[i - 1].diameter) {
      if (i > 0) {
        content += "B\n";
      }
      appendNumber(content, shapes[i].diameter);
      content += " w\n";
    }
    // The rectangle of the dot centres, filled, and stroked at the dot's diameter with round
    // joins: the hull of the round dots.
    const DotShape& shape = shapes[i];
    appendNumber(content, shape.left + kPageMargin);
    content += ' ';
    appendNumber(content, shape.top);
    content += ' ';
    appendNumber(content, shape.right - shape.left);
    content += ' ';
    appendNumber(content, shape.bottom - shape.top);
    content += " re\n";
  }
  if (!shapes.empty()) {
    content += "B\n";
  }
  // Ends the flipped tick coordinates. The text below is placed in points from the bottom left
  // corner, and would be mirrored without this.
  content += "Q\n";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const TextRun& run : label.text) {
    content += "BT /F ";
    appendNumber(content, size_);
    content += " Tf ";
    // Makes up for the rounded width in the font: an advance of 600.4 is stored as 600 and
    // stretched here to 100.0667 percent, so that long runs keep their pitch.
    appendNumber(content, 100 * advance_ / std::round(advance_));
    content += " Tz ";
    appendNumber(content, static_cast<double>(run.left + kPageMargin) * kPointsPerTick);
    content += ' ';
    // PDF places text by its baseline, so the height of a capital is added to the top of the run.
    // With a label of 72 points, a top of 0 and capitals of 480 ticks, the baseline is at 72 - 8 =
    // 64.
    appendNumber(content,
                 height - (static_cast<double>(run.top) + font_.capHeight()) * kPointsPerTick);
    content += " Td [<";
    for (const char byte : run.codePage437) {
      // char may be signed, and without the cast bytes from 128 up could give a wrong index.
      const auto glyph = glyphs_[static_cast<unsigned char>(byte)];
      if (!glyph) {
        // A byte without a glyph takes its place, as on paper.
        content += "> ";
        // TJ subtracts its numbers from the position, so a negative one moves right. The rounded
        // advance is used because Tz stretches this gap just as it does a glyph.
        appendNumber(content, -std::round(advance_));
        content += " <";
        continue;
      }
      // Writes the highest digit first: glyph 42 becomes 002A.
      for (int shift = 12; shift >= 0; shift -= 4) {
        content += kHex[(*glyph >> shift) & 0xF];
      }
    }
    content += ">] TJ ET\n";
  }
  return content;
}

bool PdfDocument::checked(std::string& error) {
  if (failed_) {
    error = "cannot write " + name_ + ": " + std::strerror(writeError_);
    return false;
  }
  return true;
}

bool PdfDocument::add(const Label& label, std::string& error) {
  // An empty page list marks the first call. The header must come before anything else, as offsets
  // count from it.
  if (pages_.empty()) {
    // The bytes above 127 in the second line tell programs that the file is binary.
    write("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    writeFont();
    nextObject_ = kFirstFreeObject;
  }
  std::string size;
  appendNumber(size, static_cast<double>(pageWidthOf(label)) * kPointsPerTick);
  size += ' ';
  appendNumber(size, static_cast<double>(label.height) * kPointsPerTick);
  // Compared with the last drawing alone: labels A, A, B, A give three drawings and four pages.
  if (!drawn_ || !sameMarks(*drawn_, label)) {
    drawing_ = nextObject_++;
    writeStream(drawing_,
                "/Type /XObject /Subtype /Form /BBox [0 0 " + size +
                    "] /Resources << /Font << /F " + reference(kFont) + " >> >>",
                drawingOf(label));
    drawn_ = label;
  }
  const std::uint64_t content = nextObject_++;
  beginObject(content);
  // The six bytes are "/D Do" and its newline. The stream is not compressed, so it names no
  // filter.
  write("<< /Length 6 >>\nstream\n/D Do\n\nendstream\nendobj\n");
  const std::uint64_t page = nextObject_++;
  beginObject(page);
  write("<< /Type /Page /Parent " + reference(kPages) + " /MediaBox [0 0 " + size +
        "] /Resources << /XObject << /D " + reference(drawing_) + " >> >> /Contents " +
        reference(content) + " >>\nendobj\n");
  pages_.push_back(page);
  return checked(error);
}

bool PdfDocument::finish(std::string& error) {
  // Without labels not even the header has been written, and the stream is left untouched.
  if (pages_.empty()) {
    return true;
  }
  std::string kids;
  for (const std::uint64_t page : pages_) {
    kids += reference(page) + " ";
  }
  beginObject(kPages);
  write("<< /Type /Pages /Count " + std::to_string(pages_.size()) + " /Kids [" + kids +
        "] >>\nendobj\n");
  beginObject(kCatalog);
  write("<< /Type /Catalog /Pages " + reference(kPages) + " >>\nendobj\n");
  // startxref must give the offset of the word xref, so it is taken before the table is written.
  const std::uint64_t table = written_;
  // Entry 0 heads the list of free objects, and the count includes it. After a single label, with
  // objects 8, 9 and 10, the count is 11.
  std::string xref = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
  char entry[24];
  for (std::size_t object = 1; object < offsets_.size(); ++object) {
    // A number not used (the font's file, when it could not be read) is a free one.
    std::snprintf(entry, sizeof entry,
                  offsets_[object] == 0 ? "%010llu 65535 f \n" : "%010llu 00000 n \n",
                  static_cast<unsigned long long>(offsets_[object]));
    xref += entry;
  }
  write(xref + "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
        reference(kCatalog) + " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
  // Buffered bytes may fail only now, for instance on a full disk, so the flush comes before the
  // result is reported.
  if (!failed_ && std::fflush(out_) != 0) {
    failed_ = true;
    writeError_ = errno;
  }
  return checked(error);
}

}  // namespace preview
