/*
 * Runs LookedUpPrinterPort on scratch paths that play the printer devices and the capture file.
 * Creating a path between two jobs imitates switching a printer on, and the tests then look at
 * where each job's text ended up, at the byte total across paths and at the closing note.
 */
#include "lpt1/looked_up_printer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/scratch_folder.h"

namespace lpt1 {
namespace {

using Bytes = std::vector<std::uint8_t>;

void printJob(platform::PrinterPort& port, const std::string& text) {
  port.startJob("job");
  port.send(Bytes(text.begin(), text.end()));
  port.finishJob();
}

std::string fileText(const std::filesystem::path& path) {
  const Bytes bytes = testing_support::fileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(LookedUpPrinterPort, APrinterThatAppearsAfterTheStartGetsTheNextJob) {
  testing_support::TemporaryFolder folder;
  const std::filesystem::path usb = folder.path / "usb-lp0";
  const std::filesystem::path parallel = folder.path / "lp0";
  const std::filesystem::path capture = folder.path / "lpt1.prn";
  LookedUpPrinterPort port({usb.string(), parallel.string()}, capture.string());

  printJob(port, "one");
  EXPECT_EQ(fileText(capture), "one");
  EXPECT_EQ(port.endNote(), "labels went to " + capture.string() + ": no printer at " +
                                usb.string() + " or " + parallel.string());

  // The printer is switched on: a FIFO at the second device path, with a reader.
  ASSERT_EQ(::mkfifo(parallel.c_str(), 0600), 0);
  // A non-blocking open for reading succeeds even with no writer yet. The reader has to be there
  // before the job starts, since a FIFO without one cannot take the data.
  const int reader = ::open(parallel.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string received;
  std::thread reading([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[16];
    // Ends after the three bytes of "two" or after ten seconds, so a lost job fails the test
    // instead of hanging it. A read that finds no data or no writer returns 0 or -1 and is simply
    // tried again. The main thread looks at received only after the join.
    while (received.size() < 3 && std::chrono::steady_clock::now() < end) {
      pollfd readable{reader, POLLIN, 0};
      ::poll(&readable, 1, 10);
      const ssize_t count = ::read(reader, buffer, sizeof buffer);
      if (count > 0)
        received.append(buffer, static_cast<std::size_t>(count));
    }
  });
  printJob(port, "two");
  reading.join();
  ::close(reader);
  EXPECT_EQ(received, "two");
  EXPECT_EQ(port.currentPath(), parallel.string());
  EXPECT_EQ(fileText(capture), "one") << "the capture file gets no more";
  EXPECT_EQ(port.bytesDelivered(), 6u) << "counted over both paths";

  // The first device in the order wins once it is there.
  std::ofstream(usb).flush();
  // The FIFO still exists but has lost its reader, so this job can succeed only if the first path
  // is chosen.
  printJob(port, "three");
  EXPECT_EQ(fileText(usb), "three");
}

TEST(LookedUpPrinterPort, SaysWhereTheLabelsWentOnlyWhenTheyWentToTheCaptureFile) {
  testing_support::TemporaryFolder folder;
  const std::filesystem::path device = folder.path / "lp0";
  std::ofstream(device).flush();
  LookedUpPrinterPort toDevice({device.string()}, (folder.path / "lpt1.prn").string());
  printJob(toDevice, "x");
  EXPECT_EQ(toDevice.endNote(), "");

  const std::filesystem::path before = std::filesystem::current_path();
  // The relative capture name must resolve inside the scratch folder while the job is printed. The
  // old folder is restored before the checks, so nothing later depends on the change.
  std::filesystem::current_path(folder.path);
  LookedUpPrinterPort toFile({"/dev/bclbl-no-such-printer-a", "/dev/bclbl-no-such-printer-b"},
                             "lpt1.prn");
  printJob(toFile, "x");
  std::filesystem::current_path(before);
  EXPECT_EQ(toFile.endNote(),
            "labels went to ./lpt1.prn: no printer at /dev/bclbl-no-such-printer-a or "
            "/dev/bclbl-no-such-printer-b");
  EXPECT_EQ(fileText(folder.path / "lpt1.prn"), "x");
}

}  // namespace
}  // namespace lpt1
