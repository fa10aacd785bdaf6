// Throughput of the name helpers on model-like names:
//   build/bench/text_bench [iterations]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/text.hpp"

// Measures how fast names are lowercased and trimmed, and prints megabytes per second. Eight
// names, plain ASCII beside accented Vietnamese, go through both calls in each iteration.
int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 200000;
  const std::vector<std::string> names = {
      "LED_Wall_Main_01", "Màn hình LED cong trái", "ĐÈN BEAM 230W #12", "Truss 40x40 3m",
      "Khán đài B - ghế 0231", "Sân khấu chính", "MovingHead Spot 350", "Gauze Front",
  };
  std::size_t total_bytes = 0;
  // Summing the trimmed sizes and printing the sum keeps the compiler from dropping the calls.
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < iterations; ++i) {
    for (const std::string& name : names) {
      const std::string lower = tarnis::util::to_lower(name);
      // The input bytes are counted, whatever length lowercasing gives, and divided by 1e6 for
      // decimal megabytes.
      sink += tarnis::util::trim(lower).size();
      total_bytes += name.size();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("to_lower+trim: %.1f MB/s over %zu names (%zu)\n", total_bytes / seconds / 1e6,
              static_cast<std::size_t>(iterations) * names.size(), sink);
  return 0;
}
