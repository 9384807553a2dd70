/*
 * Runs thirteen numbered start-up steps once, then loops without end over the stages of a label
 * job. Each stage function works on one shared set of run records and returns the stage to enter
 * next, so the order of the screens is set by return values and not by nested calls. Location
 * numbers are recorded as control moves along, before the work they stand for. Failures are caught
 * in two places: start-up repeats the step that failed, while the main loop goes back to the menu.
 */
#include "app/program.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/error_trap.h"
#include "app/opening_screens.h"
#include "app/quit_program.h"
#include "code39/symbology_tables.h"
#include "entry/entry_screen.h"
#include "entry/illegal_character_report.h"
#include "entry/label_count.h"
#include "entry/pitch_report.h"
#include "menus/label_settings.h"
#include "menus/menu_screen.h"
#include "platform/failure.h"
#include "printer/print_job.h"
#include "screen/frames.h"
#include "screen/screen_kit.h"

namespace app {

namespace {

/// The records that live for the whole run.
struct RunRecords {
  // Filled in by start-up steps 3 to 8. The error trap also takes it, so it may be used while only
  // partly set.
  screen::ScreenColours colours;
  menus::LabelSettings settings;
  // Loaded in two parts, by steps 11 and 13, both before the first stage can run.
  code39::SymbologyTables tables;
  // This and the text line are handed to the entry screen and then to the print job, which is how
  // they pass from stage to stage.
  std::string barCodeMessage;
  std::string textLine;
  std::int16_t labelCount = 0;
  printer::LabelStock stock;
};

/// The steps of the main sequence that the loop moves between: M1 (with the menus M2 to M5),
/// M6, M7, M8, M9, and the report of a label taller than the stock's pitch, which follows M8 as
/// M9 does.
enum class Stage {
  kMainMenu,
  kEntryScreen,
  kLabelCount,
  kPrintJob,
  kIllegalCharacterReport,
  kTallerThanPitchReport,
};

// Step 1 has no case in the switch: runProgram only records its location, 101.
constexpr int kFirstStartUpStep = 2;
constexpr int kLastStartUpStep = 13;
constexpr std::uint16_t kColourBurstOffMode = 0x5002;

// Step 2 gives 102 and step 13 gives 113, clear of the main sequence's numbers from 201 on.
constexpr std::int32_t startUpLocation(int step) {
  return 100 + step;
}

// Location numbers of the main sequence: 200 + the step M1 to M9. The menus record theirs.
constexpr std::int32_t kMainMenuLocation = 201;
constexpr std::int32_t kQuitLocation = 202;
constexpr std::int32_t kSizeMenuAcceptedLocation = 205;
constexpr std::int32_t kEntryScreenLocation = 206;
constexpr std::int32_t kLabelCountLocation = 207;
constexpr std::int32_t kPrintJobLocation = 208;
constexpr std::int32_t kIllegalCharacterReportLocation = 209;
// One past M9, since this report has no M number of its own.
constexpr std::int32_t kTallerThanPitchReportLocation = 210;

// Does one step per call, so that a retry repeats only the step that failed. The video mode word
// is the caller's because step 6 reads it and step 7 tests it in a later call.
void runStartUpStep(platform::Platform& machine, RunRecords& run, int step,
                    std::uint16_t& videoModeWord) {
  screen::ScreenColours& colours = run.colours;
  switch (step) {
    case 2:
      // The text screen has no function-key legend: row 25 is the program's from the start.
      break;
    case 3:
      colours.cursorStartLine = 6;
      colours.cursorStopLine = 7;
      break;
    case 4:
      if (machine.isMonochrome()) {
        colours.cursorStartLine = 12;
        colours.cursorStopLine = 13;
      }
      break;
    case 5:
      colours.normalForeground = 15;
      colours.normalBackground = 1;
      colours.highlightBackground = 5;
      colours.blinkOffset = 16;
      break;
    case 6:
      videoModeWord = machine.videoModeWord();
      break;
    case 7:
      // Replaces part of what step 5 chose: the background goes from 1 to 0 and the highlight from
      // 5 to 4, while the foreground stays 15 and the blink offset 16.
      if (videoModeWord == kColourBurstOffMode) {
        colours.normalBackground = 0;
        colours.highlightBackground = 4;
        colours.normalForeground = 15;
      }
      break;
    case 8:
      // Copies the normal colours, so steps 5 and 7 must have settled them first. The border takes
      // the background colour.
      colours.currentForeground = colours.normalForeground;
      colours.currentBackground = colours.normalBackground;
      colours.currentBorder = colours.normalBackground;
      screen::applyColours(machine, colours);
      machine.screen().clear();
      break;
    case 9:
      showTitleScreen(machine, colours);
      break;
    case 10:
      showInformationScreen(machine);
      break;
    case 11:
      code39::loadPatternTable(run.tables);
      break;
    case 12:
      screen::drawScreenFrame(machine);
      break;
    case 13:
      code39::loadCheckCharacterSet(run.tables);
      break;
  }
}

/// Start-up steps 2 to 13. A failure goes to the error trap; after Retry the step runs again.
void runStartUp(platform::Platform& machine, RunRecords& run) {
  // Declared outside the loop so that the word read in step 6 is still there for step 7, also when
  // step 7 is repeated.
  std::uint16_t videoModeWord = 0;
  // The header has no increment, because the step may advance only after it has succeeded.
  for (int step = kFirstStartUpStep; step <= kLastStartUpStep;) {
    platform::setLocationNumber(startUpLocation(step));
    try {
      runStartUpStep(machine, run, step, videoModeWord);
      // Skipped when the step throws: a failure in step 9 leaves the counter at 9, and the whole
      // step starts again from its first line.
      ++step;
    } catch (const platform::Failure& failure) {
      errorTrap(machine, run.colours, failure);
    }
  }
}

/// M1 to M5: the menu screen, ending the program on "Quit/DOS".
Stage runMainMenu(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kMainMenuLocation);
  screen::blankRows(machine, 2, 24);
  screen::drawMenuHeader(machine, run.colours);
  if (menus::runMenuScreen(machine, run.colours, run.settings) == menus::MenuScreenOutcome::kQuit) {
    platform::setLocationNumber(kQuitLocation);
    // Does not return, so everything below runs only when the menus were accepted.
    quitProgram(machine, run.colours);
  }
  // The menus have recorded their own numbers by now, so the sequence sets its own again.
  platform::setLocationNumber(kSizeMenuAcceptedLocation);
  screen::clearWorkArea(machine, run.colours);
  return Stage::kEntryScreen;
}

Stage runEntryScreen(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kEntryScreenLocation);
  switch (entry::runEntryScreen(machine, run.colours, run.settings, run.tables, run.barCodeMessage,
                                run.textLine)) {
    case entry::EntryOutcome::kCompleted:
      return Stage::kLabelCount;
    case entry::EntryOutcome::kEscape:
      // Puts 206 back before the clearing, whatever number the entry screen left behind.
      platform::setLocationNumber(kEntryScreenLocation);
      screen::clearWorkArea(machine, run.colours);
      return Stage::kMainMenu;
    case entry::EntryOutcome::kIllegalCharacter:
      break;
  }
  // Reached only by the illegal character outcome. The work area is not cleared on this path.
  return Stage::kIllegalCharacterReport;
}

Stage runLabelCount(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kLabelCountLocation);
  if (entry::runLabelCountPrompt(machine, run.colours, run.labelCount) ==
      entry::CountOutcome::kStartOver) {
    // Starting over leads to the entry screen and not to the menu, so the label settings stay as
    // chosen.
    return Stage::kEntryScreen;
  }
  return Stage::kPrintJob;
}

Stage runPrintJob(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kPrintJobLocation);
  // Lets the print job hand over a failure while it is still under way, without unwinding to the
  // main loop. It captures by reference and so must not be kept after this function returns.
  auto trap = [&](const platform::Failure& failure) { errorTrap(machine, run.colours, failure); };
  switch (printer::startPrintJob(machine, trap, run.settings, run.tables, run.barCodeMessage,
                                 run.textLine, run.labelCount, run.stock)) {
    // The second way into this report; the entry screen can ask for it too.
    case printer::PrintJobOutcome::kIllegalCharacter:
      return Stage::kIllegalCharacterReport;
    case printer::PrintJobOutcome::kTallerThanPitch:
      return Stage::kTallerThanPitchReport;
    case printer::PrintJobOutcome::kDone:
      break;
  }
  // Only a finished job clears the work area here; both report outcomes have returned already.
  platform::setLocationNumber(kPrintJobLocation);
  screen::clearWorkArea(machine, run.colours);
  return Stage::kEntryScreen;
}

Stage runIllegalCharacterReport(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kIllegalCharacterReportLocation);
  entry::showIllegalCharacterReport(machine, run.colours);
  return Stage::kEntryScreen;
}

// Needs a stock pitch to be set, as the optional is dereferenced without a test. The stage is
// entered only on the print job's taller-than-pitch outcome.
Stage runTallerThanPitchReport(platform::Platform& machine, RunRecords& run) {
  platform::setLocationNumber(kTallerThanPitchReportLocation);
  // The advance is in the printer's feed units and the pitch in inches, so the division puts both
  // in inches. At 180 units per inch, an advance of 270 would be 1.5.
  const double unitsPerInch = printer::feedUnitsPerInch(run.settings.printerKind);
  entry::showTallerThanPitchReport(machine, run.colours, run.settings.barCodeSize,
                                   printer::labelAdvance(run.settings) / unitsPerInch,
                                   *run.stock.pitchInches);
  return Stage::kEntryScreen;
}

// The last case leaves by break so that the function ends in a return. A new stage needs its own
// case, or it would run the pitch report.
Stage runStage(platform::Platform& machine, RunRecords& run, Stage stage) {
  switch (stage) {
    case Stage::kMainMenu:
      return runMainMenu(machine, run);
    case Stage::kEntryScreen:
      return runEntryScreen(machine, run);
    case Stage::kLabelCount:
      return runLabelCount(machine, run);
    case Stage::kPrintJob:
      return runPrintJob(machine, run);
    case Stage::kIllegalCharacterReport:
      return runIllegalCharacterReport(machine, run);
    case Stage::kTallerThanPitchReport:
      break;
  }
  return runTallerThanPitchReport(machine, run);
}

}  // namespace

void runProgram(platform::Platform& machine, std::optional<double> stockPitchInches) {
  RunRecords run;
  run.stock.pitchInches = stockPitchInches;
  platform::setLocationNumber(startUpLocation(1));
  runStartUp(machine, run);
  Stage stage = Stage::kMainMenu;
  for (;;) {
    // The try block is inside the loop, so a failure ends one pass and not the program.
    try {
      stage = runStage(machine, run, stage);
    } catch (const platform::Failure& failure) {
      errorTrap(machine, run.colours, failure);
      // Retry of a failure that no print job took in: the menu screen afresh.
      screen::selectNormalColours(machine, run.colours);
      // The assignment above did not happen when the stage threw, so without this line the failed
      // stage would be entered again.
      stage = Stage::kMainMenu;
    }
  }
}

}  // namespace app
