/*
 * Lets tests look at a label as pixels: it is encoded into a scratch folder, read back through
 * libpng as 8-bit grey, and the folder goes with its object. Pixels and resolution come from two
 * passes over the file, so an image can be whole and still have a resolution of 0. A failure to
 * write or decode gives an empty image, not an error.
 */
#include "preview/png_image.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "preview/label_font.h"
#include "preview/png_writer.h"

namespace preview::testing {

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

GreyImage readPng(const std::string& path) {
  GreyImage image;
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&reader, path.c_str())) {
    return image;
  }
  reader.format = PNG_FORMAT_GRAY;
  image.width = static_cast<int>(reader.width);
  image.height = static_cast<int>(reader.height);
  image.pixels.resize(PNG_IMAGE_SIZE(reader));
  if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
    return {};
  }
  // The simplified reader does not report pHYs, so read it with the full interface.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error jumps back here with a nonzero value, which skips the block and goes on to the
  // cleanup, the pixels kept.
  if (file != nullptr && png != nullptr && info != nullptr && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    // Only square pixels measured per metre count: 300 dpi is stored as 11811.
    if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x == y) {
      image.pixelsPerMetre = x;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (file != nullptr) {
    std::fclose(file);
  }
  return image;
}

GreyImage renderLabel(const Label& label, int dpi) {
  static const LabelFont font;
  ScratchFolder folder;
  const std::string path = folder.path("label.png");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return {};
  }
  std::string error;
  const bool written = PngWriter(font, dpi).write(label, file, error);
  // Closing flushes the buffered bytes, so it has to come before the file is read back.
  std::fclose(file);
  return written ? readPng(path) : GreyImage{};
}

ScratchFolder::ScratchFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "bclbl-preview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) {
    folder_ = pattern;
  }
}

ScratchFolder::~ScratchFolder() {
  // With an error code to fill, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace preview::testing
