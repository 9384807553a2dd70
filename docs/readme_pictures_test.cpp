// The README's pictures of the program's screens are drawn from the screens themselves; this
// test fails when a committed picture no longer matches what the code draws.
// BCLBL_UPDATE_FIXTURES=1 draws them anew.

#include <cairo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/program.h"
#include "code39/symbology_tables.h"
#include "docs/screen_picture.h"
#include "platform/failure.h"
#include "printer/print_job.h"
#include "testing/job_test_support.h"
#include "testing/test_names.h"
#include "testing/test_platform.h"

namespace docs {
namespace {

// A script runs to its end before the program starts, so it can queue keys and arm failures but
// cannot react to what is on the screen. The picture is a bare file name, used both under the docs
// folder and in the scratch path.
struct Scene {
  const char* picture;
  std::function<void(platform::TestPlatform&)> script;
};

// Queues the two key presses shared by the scenes that go past the title screen.
void throughTheOpeningScreens(platform::TestPlatform& machine) {
  machine.type(" ");
  machine.type(" ");
}

// Each script stops short of ending the program: the keys run out while it waits for another, and
// that waiting screen is the one drawn. An empty script therefore pictures the first screen that
// waits for a key.
const Scene kScenes[] = {
    {"title-screen.png", [](platform::TestPlatform&) {}},
    {"menu-screen.png",
     [](platform::TestPlatform& machine) {
       throughTheOpeningScreens(machine);
       machine.type("2");
       machine.type("p");
       machine.type("m");
     }},
    {"entry-screen.png",
     [](platform::TestPlatform& machine) {
       throughTheOpeningScreens(machine);
       // These are the menu scene's three keys followed by "1", so a change to the menu's keys has
       // to be made in all three scripts.
       machine.type("2pm1");
       machine.type("ABC123\r");
       // No Enter follows, so the text line is still being edited and the cursor stands just
       // behind the last character typed.
       machine.type("Shelf 4, bin 12");
     }},
    {"printer-dialog.png",
     [](platform::TestPlatform& machine) {
       throughTheOpeningScreens(machine);
       machine.type("2pm1");
       machine.type("ABC123\r");
       machine.type("Shelf 4, bin 12\r");
       // The failure has to be armed here, ahead of the run, because the script has no later
       // chance to act. Byte 0 makes the job fail at the start of its output.
       machine.capture().failAtByte(0, platform::error_codes::kOutOfPaper,
                                    "cannot write to /dev/usb/lp0: the printer is out of paper");
       machine.type("\r");
     }},
};

// A path under the temporary folder that no other test run on this machine writes at the same
// time.
std::string scratchPath(const std::string& name) {
  // The process number keeps parallel runs apart, and the name keeps the pictures of one run
  // apart.
  return ::testing::TempDir() + "bclbl-" + std::to_string(getpid()) + "-" + name;
}

// Compares decoded pixels rather than file bytes, so two PNG files that are merely compressed
// differently still match. A file that is missing or cannot be decoded counts as a mismatch.
bool samePixels(const std::string& a, const std::string& b) {
  cairo_surface_t* first = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* second = cairo_image_surface_create_from_png(b.c_str());
  // Cairo reports a failed load through the surface's status, not a null pointer, so both statuses
  // are tested before the sizes are read. Equal strides allow a single comparison of the whole
  // buffers.
  bool same = cairo_surface_status(first) == CAIRO_STATUS_SUCCESS &&
              cairo_surface_status(second) == CAIRO_STATUS_SUCCESS &&
              cairo_image_surface_get_width(first) == cairo_image_surface_get_width(second) &&
              cairo_image_surface_get_height(first) == cairo_image_surface_get_height(second) &&
              cairo_image_surface_get_stride(first) == cairo_image_surface_get_stride(second);
  if (same) {
    // The stride includes the padding at the end of a row, which width times pixel size would
    // miss.
    std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(first)) *
                        cairo_image_surface_get_height(first);
    same = std::memcmp(cairo_image_surface_get_data(first), cairo_image_surface_get_data(second),
                       bytes) == 0;
  }
  cairo_surface_destroy(first);
  cairo_surface_destroy(second);
  return same;
}

// Compares a freshly drawn picture with the one committed under docs/, after writing it there
// when BCLBL_UPDATE_FIXTURES=1.
::testing::AssertionResult matchesCommittedPicture(const std::string& drawn,
                                                   const std::string& picture) {
  const std::string committed = std::string(BCLBL_DOCS_DIR) + "/" + picture;
  const char* update = std::getenv("BCLBL_UPDATE_FIXTURES");
  // Only the exact value 1 rewrites the picture; "0" or "yes" leaves the committed file alone.
  if (update != nullptr && std::string(update) == "1") {
    std::filesystem::copy_file(drawn, committed, std::filesystem::copy_options::overwrite_existing);
  }
  // After an update the comparison still runs, now against the fresh copy. The drawn file is
  // deleted only on a match, so that the failure message can point to it.
  if (samePixels(drawn, committed)) {
    std::filesystem::remove(drawn);
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << committed << " no longer matches what the program draws, which is in " << drawn;
}

class ReadmePicture : public ::testing::TestWithParam<Scene> {};

TEST_P(ReadmePicture, MatchesWhatTheProgramDraws) {
  const Scene& scene = GetParam();
  platform::TestPlatform machine;
  scene.script(machine);
  // Keys running out proves that the program was still waiting on the wanted screen; had it
  // exited, the screen would no longer be the one to picture.
  ASSERT_EQ(machine.run([&] { app::runProgram(machine); }),
            platform::TestPlatform::RunEnd::kKeysRanOut);

  const std::string drawn = scratchPath(scene.picture);
  ASSERT_TRUE(writeScreenPicture(machine.screen(), drawn));
  EXPECT_TRUE(matchesCommittedPicture(drawn, scene.picture));
}

INSTANTIATE_TEST_SUITE_P(Screens, ReadmePicture, ::testing::ValuesIn(kScenes),
                         [](const auto& info) {
                           // Drops the extension, so that title-screen.png hands "title-screen" to
                           // caseName; GoogleTest takes only letters, digits and underscores in a
                           // case name.
                           std::string_view picture = info.param.picture;
                           return testing_support::caseName(picture.substr(0, picture.find('.')));
                         });

// The README's label: a 24-pin, size 3 job as the print job sends it, drawn by bclbl-preview.
TEST(ReadmeLabel, MatchesWhatThePreviewDraws) {
  platform::TestPlatform machine;
  menus::LabelSettings settings;
  settings.printerKind = menus::PrinterKind::kTwentyFourPin;
  settings.textLineChoice = menus::TextLineChoice::kPrintTextLine;
  settings.checkMethod = menus::CheckCharacterMethod::kModulus43;
  settings.barCodeSize = 3;
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  // The message already carries its check character: 10 + 11 + 12 + 1 + 2 + 3 = 39, and value 39
  // is $ in Code 39.
  ASSERT_EQ(printer::startPrintJob(machine, testing_support::rethrowFailure, settings, tables,
                                   "ABC123$", "Shelf 4, bin 12", 1),
            printer::PrintJobOutcome::kDone);

  const std::string stream = scratchPath("label.prn");
  const std::string drawn = scratchPath("label.png");
  const auto& bytes = machine.capture().bytes();
  // The stream object is a temporary, so the file is flushed and closed at the end of this
  // statement, before the preview opens it.
  std::ofstream(stream, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command =
      std::string(BCLBL_PREVIEW) + " " + stream + " -o " + drawn + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(matchesCommittedPicture(drawn, "label.png"));
  std::filesystem::remove(stream);
}

}  // namespace
}  // namespace docs
