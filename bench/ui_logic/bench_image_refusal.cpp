// Refusing images whose headers claim more than the limits: wall time and peak memory growth
// per refusal, and whether a gdk-pixbuf loader was ever started. Prints one line per image.
//   bench_image_refusal [repetitions]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ui_logic/image_decoder.h"
#include "app/ui_logic/kit_geometry.h"
#include "components/image_test_data.h"

namespace {

using namespace quatrima;

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void measure(const char* name, const test::Bytes& bytes, int repetitions) {
  const ui::SizeRule fit64 = [](int w, int h) { return ui::fitWithinBox(w, h, 64); };
  const long rssBefore = peakRssKiB();
  const std::uint64_t runsBefore = ui::loaderRuns();
  std::vector<double> micros;
  bool refused = true;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    refused = ui::decodeStill(bytes, fit64) == nullptr && refused;
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-36s %5zu bytes  %-8s median %8.2f us  max %8.2f us  peak RSS +%ld KiB  loaders started %llu\n", name,
              bytes.size(), refused ? "refused" : "DECODED", micros[micros.size() / 2], micros.back(),
              peakRssKiB() - rssBefore, static_cast<unsigned long long>(ui::loaderRuns() - runsBefore));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  // Warm up gdk-pixbuf's module list with one image it accepts.
  measure("JPEG 8 x 8 (accepted, for scale)", test::jpegClaiming(8, 8), repetitions);
  measure("JPEG claiming 30000 x 30000", test::jpegClaiming(30000, 30000), repetitions);
  measure("WebP VP8L claiming 16384 x 16384", test::webpHeaderOnly("VP8L", 16384, 16384), repetitions);
  measure("WebP VP8 claiming 16383 x 16383", test::webpHeaderOnly("VP8 ", 16383, 16383), repetitions);
  measure("WebP VP8X claiming 16777216 x 16777216", test::webpHeaderOnly("VP8X", 1u << 24, 1u << 24), repetitions);
  measure("PNG claiming 60000 x 60000", test::pngHeaderOnly(60000, 60000), repetitions);
  return 0;
}
