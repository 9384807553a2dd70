// In-process timings of what carries a job from the operator to the printer: the print job
// itself to a real port on /dev/null beside a plain copy of the same bytes, the key decoding
// of a scanner's burst, and the preview's reading of the largest job.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/largest_job.h"
#include "code39/symbology_tables.h"
#include "lpt1/path_printer_port.h"
#include "preview/stream_reader.h"
#include "printer/print_job.h"
#include "terminal/key_decoder.h"
#include "testing/job_test_support.h"
#include "testing/test_platform.h"

namespace {

/// The test platform with LPT1 on a real port.
class PortPlatform : public platform::TestPlatform {
 public:
  explicit PortPlatform(std::string path) : port_(std::move(path)) {}
  platform::PrinterPort& printer() override { return port_; }

 private:
  lpt1::PathPrinterPort port_;
};

void largestJobToDevNull(benchmark::State& state) {
  code39::SymbologyTables tables;
  code39::loadPatternTable(tables);
  code39::loadCheckCharacterSet(tables);
  const std::string message = bench::largestBarCodeMessage();
  const std::string textLine(bench::kLargestTextLine);
  PortPlatform machine("/dev/null");
  for (auto _ : state) {
    printer::startPrintJob(machine, testing_support::rethrowFailure, bench::largestJobSettings(),
                           tables, message, textLine, bench::kLargestLabelCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(machine.printer().bytesDelivered()));
}
BENCHMARK(largestJobToDevNull)->Unit(benchmark::kMillisecond);

/// What `cat FILE > /dev/null` does: reads of 128 KiB from the page cache, each written out.
void copyOfTheLargestJobToDevNull(benchmark::State& state) {
  std::vector<std::uint8_t> job = bench::largestJobBytes();
  std::string path = "/tmp/bclbl-bench-XXXXXX";
  int file = mkstemp(path.data());
  if (file < 0 || write(file, job.data(), job.size()) != static_cast<ssize_t>(job.size())) {
    state.SkipWithError("cannot write the job to a temporary file");
    return;
  }
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<char> buffer(128 * 1024);
  for (auto _ : state) {
    lseek(file, 0, SEEK_SET);
    for (ssize_t count; (count = read(file, buffer.data(), buffer.size())) > 0;) {
      benchmark::DoNotOptimize(write(devNull, buffer.data(), static_cast<std::size_t>(count)));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(job.size()));
  close(devNull);
  close(file);
  unlink(path.c_str());
}
BENCHMARK(copyOfTheLargestJobToDevNull)->Unit(benchmark::kMillisecond);

/// 50 characters and Enter as a keyboard-wedge scanner types them, decoded into keys.
void decodingAScannerBurst(benchmark::State& state) {
  const std::string burst = std::string(bench::kLargestMessage) + "Z\r";
  terminal::KeyDecoder decoder;
  for (auto _ : state) {
    decoder.feed(burst);
    while (auto key = decoder.nextKey())
      benchmark::DoNotOptimize(key);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(burst.size()));
}
BENCHMARK(decodingAScannerBurst);

/// The preview's reading of the largest job into labels, without drawing them.
void readingTheLargestJobForPreview(benchmark::State& state) {
  const std::vector<std::uint8_t> job = bench::largestJobBytes();
  int labels = 0;
  for (auto _ : state) {
    preview::StreamReader reader({}, [&](preview::Label&& label) {
      benchmark::DoNotOptimize(label);
      ++labels;
    });
    for (std::size_t at = 0; at < job.size(); at += 64 * 1024) {
      reader.feed(std::span(job).subspan(at, std::min<std::size_t>(64 * 1024, job.size() - at)));
    }
    reader.finish();
  }
  state.counters["labels"] = benchmark::Counter(labels, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(job.size()));
}
BENCHMARK(readingTheLargestJobForPreview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
