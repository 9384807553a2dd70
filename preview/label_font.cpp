/*
 * Finds an installed font through fontconfig, wraps it as a cairo font face, and works out the
 * size at which its characters are one character pitch wide. It all happens once, in the
 * constructor: the match first, then a measurement on a throwaway surface, so that drawing code
 * only reads the results. The object holds its own reference to the face and gives it back in the
 * destructor.
 */
#include "preview/label_font.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include "preview/page_model.h"

namespace preview {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans Mono";

}  // namespace

LabelFont::LabelFont() {
  // A configuration of our own rather than fontconfig's global one, so that all of it is
  // given back when the font is.
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (match != nullptr) {
    // The strings belong to the match, so they are copied before it is destroyed.
    FcChar8* family = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
      family_ = reinterpret_cast<const char*>(family);
    }
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      file_ = reinterpret_cast<const char*>(file);
    }
    face_ = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
  } else {
    // Without a match cairo's own toy face serves, and file_ stays empty.
    face_ =
        cairo_toy_font_face_create("monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    family_ = "monospace";
  }
  // Measure at a known size, then scale so that one character advances 1/10 inch.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* context = cairo_create(scratch);
  cairo_set_font_face(context, face_);
  constexpr double kProbeSize = 1000;
  cairo_set_font_size(context, kProbeSize);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(context, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t zero;
  cairo_text_extents(context, "0", &zero);
  // With hinting off the advance grows in proportion to the size: 600 at size 1000 gives
  // kCharacterPitch / 0.6.
  size_ = kProbeSize * static_cast<double>(kCharacterPitch) / zero.x_advance;
  cairo_text_extents_t capital;
  cairo_text_extents(context, "H", &capital);
  // y points down, so the top of the H has a negative bearing; the sign turns it into a height.
  capHeight_ = -capital.y_bearing * size_ / kProbeSize;
  cairo_destroy(context);
  cairo_surface_destroy(scratch);
}

LabelFont::~LabelFont() {
  cairo_font_face_destroy(face_);
}

}  // namespace preview
