/*
 * Checks the exact wording of the DMX status line in Vietnamese and English. The tests start an
 * input with its listeners off, write universes straight into its store, move a manual clock to
 * age them, and compare the text built from the store with fixed strings. The sACN part is also
 * checked alone, from join counts. The language is a setting of the whole process, so a guard
 * object must be alive while a line is built.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "lights/dmx/craft.hpp"
#include "lights/dmx/input.hpp"
#include "lights/dmx/listeners.hpp"
#include "lights/dmx/manual_clock.hpp"

namespace tarnis::lights::dmx {
namespace {

// The destructor sets "vi" instead of the language found at construction. Guards therefore must
// not be nested: once an inner one ends, the rest of the outer scope would run in Vietnamese.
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

// The process's DMX listener threads, by name: other tests of the same
// program may leave thread pools whose workers start at any moment, so a
// plain count of the process's threads is not a measure of the listeners.
std::size_t listener_threads() {
  std::size_t n = 0;
  // Linux lists one directory per thread here, with the thread's name in its comm file. If a
  // thread ends before its file is read, the name stays empty and is not counted.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "artnet" || name == "sacn") ++n;
  }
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
    bool zero = false;       // an ArtDmx for port-address 0 was dropped when sending
    bool from_zero = false;  // "Universe 1 = Art-Net 0:0:0" after sending
  };
  // One sender on six universes: the line must join them into the runs 1–3, 5 and 7–8, and name
  // the sender once.
  const std::vector<Sent> six = {{1, kArtnetLabel, "192.168.1.50"}, {2, kArtnetLabel, "192.168.1.50"},
                                 {3, kArtnetLabel, "192.168.1.50"}, {5, kArtnetLabel, "192.168.1.50"},
                                 {7, kArtnetLabel, "192.168.1.50"}, {8, kArtnetLabel, "192.168.1.50"}};
  // The ages sit on both sides of the limits: Art-Net data still shows at 4.4 s and is gone at 4.5
  // s, while sACN data and the 0:0:0 notice are gone at 3 s. In the last row the universes are
  // sent as 9, 4, 20 but listed in order, and one address sending both protocols counts as two
  // sources.
  const Case cases[] = {
      {"nothing", {}, 0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX", "Art-Net: off · sACN: off · no DMX received yet"},
      {"one console", six, 2.9,
       "Art-Net: tắt · sACN: tắt · đang nhận 6 universe (1\u20133, 5, 7\u20138) từ Art-Net 192.168.1.50",
       "Art-Net: off · sACN: off · receiving 6 universe(s) (1\u20133, 5, 7\u20138) from Art-Net 192.168.1.50"},
      {"Art-Net silent 4.4 s", six, 4.4,
       "Art-Net: tắt · sACN: tắt · đang nhận 6 universe (1\u20133, 5, 7\u20138) từ Art-Net 192.168.1.50",
       "Art-Net: off · sACN: off · receiving 6 universe(s) (1\u20133, 5, 7\u20138) from Art-Net 192.168.1.50"},
      {"Art-Net silent 4.5 s", six, 4.5, "Art-Net: tắt · sACN: tắt · chưa nhận DMX",
       "Art-Net: off · sACN: off · no DMX received yet"},
      {"sACN silent 3 s", {{9, kSacnLabel, "192.168.1.50"}}, 3.0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX",
       "Art-Net: off · sACN: off · no DMX received yet"},
      {"0:0:0 ignored", {}, 2.9,
       "Art-Net: tắt · nhận 0:0:0 nhưng đang bỏ qua (bật \"Universe 1 = Art-Net 0:0:0\") · sACN: tắt · chưa nhận DMX",
       "Art-Net: off · receiving 0:0:0 but ignoring it (turn on \"Universe 1 = Art-Net 0:0:0\") · sACN: off · no DMX "
       "received yet",
       true},
      {"0:0:0 ignored beside data", {{4, kArtnetLabel, "10.0.0.2"}}, 0,
       "Art-Net: tắt · nhận 0:0:0 nhưng đang bỏ qua (bật \"Universe 1 = Art-Net 0:0:0\") · sACN: tắt · đang nhận 1 "
       "universe (4) từ Art-Net 10.0.0.2",
       "Art-Net: off · receiving 0:0:0 but ignoring it (turn on \"Universe 1 = Art-Net 0:0:0\") · sACN: off · "
       "receiving 1 universe(s) (4) from Art-Net 10.0.0.2",
       true},
      {"0:0:0 silent 3 s", {}, 3.0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX",
       "Art-Net: off · sACN: off · no DMX received yet", true},
      {"0:0:0 numbering switched on", {}, 0, "Art-Net: tắt · sACN: tắt · chưa nhận DMX",
       "Art-Net: off · sACN: off · no DMX received yet", true, true},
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
      // This needs a name: an unnamed temporary would be destroyed at the end of the statement and
      // put Vietnamese back before the text is built.
      const Language language(english ? "en" : "vi");
      test::ManualClock clock;
      // Compared as a difference, so a listener already running in the process does not fail the
      // test.
      const std::size_t threads_before = listener_threads();
      const DmxInput input = DmxInput::start(false, false, false, {}, clock.source());
      EXPECT_EQ(listener_threads(), threads_before) << c.name;
      EXPECT_FALSE(input.artnet());
      for (const Sent& s : c.sent) input.store().store(s.universe, craft::ramp(3), s.source, s.label, 100);
      if (c.zero) input.store().note_ignored_zero();
      // Set after the zero was noted, so the row with from_zero shows that switching the numbering
      // hides a notice that is still recent.
      input.store().set_wanted({}, c.from_zero);
      // Time moves only after everything is sent, which makes c.later the exact age of the slots
      // and of the notice.
      clock.advance(c.later);
      EXPECT_EQ(status_text(input.store()), english ? c.en : c.vi) << c.name;
    }
  }
}

// The sACN part of the line after a join pass: with nothing patched no
// group is joined, and the line says only unicast arrives.
TEST(DmxStatus, SacnLineAfterAJoinPass) {
  struct Case {
    bool wanted_empty;
    std::size_t ok, failed, cards;
    const char* vi;
    const char* en;
  };
  // With nothing wanted, the number of cards does not change the text. Otherwise the counts choose
  // it: no failure names only the cards, no success says unicast only, and a mix shows joined
  // groups out of those tried, so 3 joined and 1 failed reads 3/4.
  const Case cases[] = {
      {true, 0, 0, 1, "sACN: nghe cổng 5568 (chưa có universe cần nghe: chỉ nhận unicast)",
       "sACN: port 5568 (no universe patched yet: unicast only)"},
      {true, 0, 0, 3, "sACN: nghe cổng 5568 (chưa có universe cần nghe: chỉ nhận unicast)",
       "sACN: port 5568 (no universe patched yet: unicast only)"},
      {false, 2, 0, 2, "sACN: nghe cổng 5568 (multicast trên 2 card mạng)",
       "sACN: listening on port 5568 (multicast on 2 network card(s))"},
      {false, 0, 1, 1, "sACN: nghe cổng 5568 (chỉ unicast — không join được multicast)",
       "sACN: listening on port 5568 (unicast only — could not join multicast)"},
      {false, 3, 1, 2, "sACN: nghe cổng 5568 (multicast 3/4 nhóm, 2 card mạng)",
       "sACN: listening on port 5568 (multicast 3/4 groups, 2 network card(s))"},
  };
  for (const Case& c : cases) {
    // Made once, in the source language: the line follows a later change
    // of language, as the listener's line does while the program runs.
    const StatusLine line = sacn_status_line(c.wanted_empty, c.ok, c.failed, c.cards);
    EXPECT_EQ(line.message, c.vi);
    // Going back to Vietnamese at the end shows that the English text was not kept in the line.
    for (const bool english : {false, true, false}) {
      const Language language(english ? "en" : "vi");
      EXPECT_EQ(line.shown(), english ? c.en : c.vi);
    }
  }
}

// A thousand sACN sources: the line names a handful of senders and how
// many more there are, and cuts a long list of universe runs, in every
// language; a short list is left whole.
TEST(DmxStatus, ManySendersStayShort) {
  // Source i sends universe i * universe_step. Step 1 makes a single run; step 2 leaves gaps, so
  // each universe is a run of its own.
  struct Case {
    const char* name;
    int sources;
    int universe_step;
    const char* vi_tail;
    const char* en_tail;
  };
  const Case cases[] = {
      {"six", 6, 1,
       " · đang nhận 6 universe (1\u20136) từ sACN 10.0.0.1, sACN 10.0.0.2, sACN 10.0.0.3, sACN 10.0.0.4, "
       "sACN 10.0.0.5 và 1 nguồn khác",
       " · receiving 6 universe(s) (1\u20136) from sACN 10.0.0.1, sACN 10.0.0.2, sACN 10.0.0.3, sACN 10.0.0.4, "
       "sACN 10.0.0.5 and 1 more"},
      {"five", 5, 2,
       " · đang nhận 5 universe (2, 4, 6, 8, 10) từ sACN 10.0.0.1, sACN 10.0.0.2, sACN 10.0.0.3, sACN 10.0.0.4, "
       "sACN 10.0.0.5",
       " · receiving 5 universe(s) (2, 4, 6, 8, 10) from sACN 10.0.0.1, sACN 10.0.0.2, sACN 10.0.0.3, sACN 10.0.0.4, "
       "sACN 10.0.0.5"},
      {"a thousand", 1000, 1,
       " · đang nhận 1000 universe (1\u20131000) từ sACN 10.0.0.1, sACN 10.0.0.10, sACN 10.0.0.100, "
       "sACN 10.0.0.101, sACN 10.0.0.102 và 995 nguồn khác",
       " · receiving 1000 universe(s) (1\u20131000) from sACN 10.0.0.1, sACN 10.0.0.10, sACN 10.0.0.100, "
       "sACN 10.0.0.101, sACN 10.0.0.102 and 995 more"},
      {"a thousand apart", 1000, 2,
       " · đang nhận 1000 universe (2, 4, 6, 8, 10, 12, 14, 16, \u2026) từ sACN 10.0.0.1, sACN 10.0.0.10, "
       "sACN 10.0.0.100, sACN 10.0.0.101, sACN 10.0.0.102 và 995 nguồn khác",
       " · receiving 1000 universe(s) (2, 4, 6, 8, 10, 12, 14, 16, \u2026) from sACN 10.0.0.1, sACN 10.0.0.10, "
       "sACN 10.0.0.100, sACN 10.0.0.101, sACN 10.0.0.102 and 995 more"},
  };
  for (const Case& c : cases) {
    test::ManualClock clock;
    const DmxInput input = DmxInput::start(false, false, false, {}, clock.source());
    for (int i = 1; i <= c.sources; ++i) {
      // Quotient and remainder by 256 give each i its own address: 1000 becomes 10.0.3.232.
      const std::string source = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
      input.store().store(static_cast<std::uint16_t>(i * c.universe_step), craft::ramp(3), source, kSacnLabel, 100);
    }
    for (const bool english : {false, true}) {
      const Language language(english ? "en" : "vi");
      const std::string line = status_text(input.store());
      EXPECT_TRUE(line.ends_with(english ? c.en_tail : c.vi_tail)) << c.name << ": " << line;
      // size() counts bytes, and in UTF-8 the accented letters, dots and dashes take more than one
      // each, so the limit is tighter than 300 characters.
      EXPECT_LT(line.size(), 300u) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnis::lights::dmx
