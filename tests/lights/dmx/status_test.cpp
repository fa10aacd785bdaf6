#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/manual_clock.hpp"

namespace tarnis::lights::dmx {
namespace {

class Language {
 public:
  explicit Language(std::string_view code) { i18n::set_language(code); }
  ~Language() { i18n::set_language("vi"); }
};

TEST(DmxStatus, UniverseRanges) {
  struct Case {
    std::vector<std::uint16_t> universes;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{7}, "7"},
      {{7, 9}, "7, 9"},
      {{4, 5}, "4\u20135"},
      {{1, 2, 3, 5, 7, 8}, "1\u20133, 5, 7\u20138"},
      {{65534, 65535}, "65534\u201365535"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_universe_ranges(c.universes), c.text);
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Both protocols off: nothing listens, and the store says so. The store is
// then fed by hand, as the listeners would.
TEST(DmxStatus, LinesInBothLanguages) {
  struct Sent {
    std::uint16_t universe;
    std::string_view label;
    const char* source;
  };
  struct Case {
    const char* name;
    std::vector<Sent> sent;
    double later;  // seconds after sending
    const char* vi;
    const char* en;
  };
  const std::vector<Sent> six = {{1, kArtnetLabel, "192.168.1.50"}, {2, kArtnetLabel, "192.168.1.50"},
                                 {3, kArtnetLabel, "192.168.1.50"}, {5, kArtnetLabel, "192.168.1.50"},
                                 {7, kArtnetLabel, "192.168.1.50"}, {8, kArtnetLabel, "192.168.1.50"}};
  const Case cases[] = {
      {"nothing", {}, 0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX", "Art-Net: off · sACN: off · no DMX received yet"},
      {"one console", six, 2.9,
       "Art-Net: tắt · sACN: tắt · đang nhận 6 universe (1\u20133, 5, 7\u20138) từ Art-Net 192.168.1.50",
       "Art-Net: off · sACN: off · receiving 6 universe(s) (1\u20133, 5, 7\u20138) from Art-Net 192.168.1.50"},
      {"silent 3 s", six, 3.0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX", "Art-Net: off · sACN: off · no DMX received yet"},
      {"both protocols",
       {{9, kSacnLabel, "192.168.1.50"}, {4, kArtnetLabel, "192.168.1.50"}, {20, kSacnLabel, "192.168.1.9"}},
       0,
       "Art-Net: tắt · sACN: tắt · đang nhận 3 universe (4, 9, 20) từ Art-Net 192.168.1.50, sACN 192.168.1.50, "
       "sACN 192.168.1.9",
       "Art-Net: off · sACN: off · receiving 3 universe(s) (4, 9, 20) from Art-Net 192.168.1.50, "
       "sACN 192.168.1.50, sACN 192.168.1.9"},
  };
  for (const Case& c : cases) {
    for (const bool english : {false, true}) {
      const Language language(english ? "en" : "vi");
      test::ManualClock clock;
      const std::size_t threads_before = thread_count();
      const DmxInput input = DmxInput::start(false, false, true, {}, clock.source());
      EXPECT_EQ(thread_count(), threads_before) << c.name;
      EXPECT_FALSE(input.artnet());
      for (const Sent& s : c.sent) input.store().store(s.universe, craft::ramp(3), s.source, s.label, 100);
      clock.advance(c.later);
      EXPECT_EQ(status_text(input.store()), english ? c.en : c.vi) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnis::lights::dmx
