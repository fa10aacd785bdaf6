// The NDI outputs' plain rules: the size sent, the key that restarts a
// sender, the frame credit, the card list, and the saving of the network
// settings into their two files.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "video/ndi_out_plan.hpp"

namespace tarnis::video {
namespace {

namespace fs = std::filesystem;
using ndi_out::SendSize;
using project::NdiOutput;
using project::NdiOutputSource;
using project::NdiTransport;
using project::NdiView;

// Fields without a parameter, such as `enabled`, keep the defaults of NdiOutput.
NdiOutput output_of(NdiOutputSource what, std::uint32_t w, std::uint32_t h, float fps = 30.0f,
                    std::string name = "Out") {
  NdiOutput out;
  out.name = std::move(name);
  out.what = what;
  out.width = w;
  out.height = h;
  out.fps = fps;
  return out;
}

// The integer's type picks the kind of source: 32 bits unsigned is a comp, 64 bits unsigned a
// camera. The explicit types below are therefore needed; the value 0 is the same in both.
const NdiOutputSource kView = NdiView{};
const NdiOutputSource kComp0 = std::uint32_t{0};
const NdiOutputSource kCamera0 = std::uint64_t{0};

TEST(NdiSendSize, FitsTheCompKeepsTheBoxAndStaysEven) {
  struct Case {
    const char* what;
    NdiOutputSource source;
    SendSize box;
    // The comp's own size; none when there is no such slot. Views and cameras must ignore it.
    std::optional<SendSize> slot;
    std::uint32_t max_texture_side;
    SendSize expected;
  };
  // 16000x6000 into 3840x2160 scales by the smaller of 0.24 and 0.36, giving 3840x1440. 1920x1080
  // into 1000x1000 gives 1000x562.5, sent as 562. 11136x3721 scales by about 0.3448 to a height
  // near 1283, lowered to 1282. Views and cameras use the box itself, so only the limits and the
  // evenness rule change their sides.
  const std::vector<Case> cases{
      {"a huge comp is reduced into the box", kComp0, {3840, 2160}, SendSize{16000, 6000}, 16384, {3840, 1440}},
      {"a small comp is never enlarged", kComp0, {3840, 2160}, SendSize{1280, 720}, 16384, {1280, 720}},
      {"no slot reads as 1920x1080; 999.99994 rounds to 1000", kComp0, {1000, 1000}, std::nullopt, 16384,
       {1000, 562}},
      {"a slot with nothing written yet reads the same", kComp0, {1000, 1000}, SendSize{0, 0}, 16384, {1000, 562}},
      {"an odd fitted side is lowered", kComp0, {3840, 2160}, SendSize{11136, 3721}, 16384, {3840, 1282}},
      {"odd view sides are lowered", kView, {1439, 809}, SendSize{100, 100}, 16384, {1438, 808}},
      {"the smallest picture is 2x2", kView, {1, 1}, std::nullopt, 16384, {2, 2}},
      {"a camera ignores comp slots", kCamera0, {320, 180}, SendSize{16000, 6000}, 16384, {320, 180}},
      {"sides are capped at 8192", kView, {10000, 9000}, std::nullopt, 16384, {8192, 8192}},
      {"and at the device's limit", kView, {10000, 300}, std::nullopt, 4096, {4096, 300}},
      {"an odd device limit still gives even sides", kComp0, {9000, 9000}, SendSize{8191, 8191}, 8191, {8190, 8190}},
  };
  for (const Case& c : cases) {
    // The device's limit goes through side_limit first, which also applies the 8192 cap: 16384
    // gives sides of at most 8192, while 4096 stays the tighter bound.
    const std::uint32_t limit = ndi_out::side_limit(c.max_texture_side);
    const SendSize got = ndi_out::send_size(output_of(c.source, c.box.width, c.box.height), c.slot, limit);
    EXPECT_EQ(got, c.expected) << c.what << ": " << got.width << "x" << got.height;
  }
}

TEST(NdiSendSize, HostileSidesSlotsAndRatesStayInRange) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::vector<std::uint32_t> sides{0, 1, 2, 3, 8193, kMax};
  // 16384x1 and 1x16384 are the hard shapes: scaling the long side into a small box takes the
  // short one to almost nothing, where the minimum of 2 must still hold. Zero sides would divide
  // by zero if used for the ratio as they are.
  const std::vector<std::optional<SendSize>> slots{std::nullopt, SendSize{0, 0}, SendSize{16384, 1},
                                                   SendSize{1, 16384}, SendSize{0, 7}, SendSize{kMax, kMax}};
  for (const std::uint32_t device : {0u, 1u, 3u, 4096u, kMax}) {
    const std::uint32_t limit = ndi_out::side_limit(device);
    for (const NdiOutputSource& what : {kView, kComp0, kCamera0}) {
      for (const std::uint32_t w : sides) {
        for (const std::uint32_t h : sides) {
          for (const auto& slot : slots) {
            const SendSize got = ndi_out::send_size(output_of(what, w, h), slot, limit);
            // ASSERT stops at the first bad side; the loops make 3240 calls, and a broken rule
            // would otherwise flood the log.
            for (const std::uint32_t side : {got.width, got.height}) {
              ASSERT_EQ(side % 2, 0u) << device << " " << w << "x" << h;
              ASSERT_GE(side, 2u) << device << " " << w << "x" << h;
              // Device limits of 0 and 1 lie below the smallest picture, and there the minimum of
              // 2 wins over the limit.
              ASSERT_LE(side, std::max(limit, 2u)) << device << " " << w << "x" << h;
            }
          }
        }
      }
    }
  }

  // Rates that are no rate pace as 1 and never push the credit out of range.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto t0 = ndi_out::TimePoint{} + std::chrono::hours(1);
  // NaN fails every ordered comparison, so a plain "below 1" test would let it through; isfinite
  // checks for that. 1e30 is a finite rate and over 1000 hours earns about 3.6e36 pictures, which
  // the cap has to bring down to kMaxCredit.
  for (const float fps : {nan, inf, -inf, -5.0f, 0.0f, 0.5f, 1e30f}) {
    const float paced = ndi_out::effective_fps(fps);
    EXPECT_TRUE(std::isfinite(paced) && paced >= 1.0f) << fps;
    // The two fields are the last clock reading and the credit in pictures.
    ndi_out::Pacing pacing{t0, 1.0f};
    for (int frame = 1; frame <= 5; ++frame) {
      (void)ndi_out::pace(pacing, t0 + std::chrono::hours(frame * 1000), fps, 0);
      EXPECT_TRUE(std::isfinite(pacing.credit) && pacing.credit <= ndi_out::kMaxCredit) << fps;
    }
    EXPECT_FALSE(ndi_out::output_key(output_of(kView, 2, 2, fps), {2, 2}).empty());
  }
  // An ordinary fractional rate passes through unchanged, not rounded to 30.
  EXPECT_EQ(ndi_out::effective_fps(29.97f), 29.97f);
}

TEST(NdiOutputKey, ChangesWithNamePictureSizeAndRateOnly) {
  const NdiOutput base = output_of(kComp0, 3840, 2160, 30.0f, "Velmora Stage Comp");
  const SendSize size{1280, 720};
  // The key joins name, source, size sent and rate with "|". A whole rate prints without decimals,
  // 30, and 29.97 without the extra digits of its float value. The literals pin that format.
  const std::string key = ndi_out::output_key(base, size);
  EXPECT_EQ(key, "Velmora Stage Comp|Comp(0)|1280x720|30");
  EXPECT_EQ(ndi_out::output_key(output_of(std::uint64_t{2}, 320, 180, 29.97f, "Cam A"), {320, 180}),
            "Cam A|Camera(2)|320x180|29.97");

  // Each variant differs from the base in one field, so a key that forgot that field would equal
  // `key` and fail. The changed size is passed directly in the last entry of the list.
  NdiOutput renamed = base;
  renamed.name = "Velmora Stage Comp 2";
  NdiOutput comp1 = base;
  comp1.what = std::uint32_t{1};
  NdiOutput faster = base;
  faster.fps = 29.97f;
  NdiOutput view = base;
  view.what = NdiView{};
  for (const std::string& other :
       {ndi_out::output_key(renamed, size), ndi_out::output_key(comp1, size), ndi_out::output_key(faster, size),
        ndi_out::output_key(view, size), ndi_out::output_key(base, {1280, 718})}) {
    EXPECT_NE(other, key);
  }

  // The send size enters, the fields behind it do not; nor does enabled.
  NdiOutput disabled = base;
  disabled.enabled = false;
  NdiOutput other_box = base;
  other_box.width = 1920;
  other_box.height = 1080;
  EXPECT_EQ(ndi_out::output_key(disabled, size), key);
  EXPECT_EQ(ndi_out::output_key(other_box, size), key);

  // A "|" in a name cannot make two outputs read alike.
  EXPECT_NE(ndi_out::output_key(output_of(kView, 2, 2, 30.0f, "a|Comp(0)"), {2, 2}),
            ndi_out::output_key(output_of(kComp0, 2, 2, 30.0f, "a"), {2, 2}));
}

// `pacing` carries the state from call to call, and `now` is a clock moved by hand, so no test
// sleeps. Each picture started costs one credit, and elapsed time multiplied by the rate earns it
// back.
class NdiPacing : public testing::Test {
 protected:
  // A 60 Hz interface frame as a steady clock sees it: 16666666 ns.
  static constexpr std::chrono::nanoseconds kFrame =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / 60));
  ndi_out::TimePoint now = ndi_out::TimePoint{} + std::chrono::hours(1);
  // One credit in hand lets the first picture start without waiting.
  ndi_out::Pacing pacing{now, 1.0f};

  // Moves the clock before asking. With the defaults a step earns 0.016666666 s x 30, about half a
  // picture.
  bool frame(std::chrono::nanoseconds step = kFrame, std::size_t queued = 0, float fps = 30.0f) {
    now += step;
    return ndi_out::pace(pacing, now, fps, queued);
  }
};

TEST_F(NdiPacing, ThirtyAgainstSixtyStartsOnEverySecondFrame) {
  std::string starts;
  // No time has passed at this call, so it spends the initial credit and leaves 0. After that,
  // half a credit per frame gives a start on every second one. Two truncated frames earn only
  // 0.99999996, so the pattern also shows that this tiny shortfall does not delay a start.
  starts += ndi_out::pace(pacing, now, 30.0f, 0) ? 'x' : '.';  // a new sender starts at once
  for (int i = 0; i < 11; ++i) starts += frame() ? 'x' : '.';
  EXPECT_EQ(starts, "x.x.x.x.x.x.");
}

TEST_F(NdiPacing, AStallSavesUpTwoPicturesAtMost) {
  // These six frames use up the initial credit: starts fall on frames 1, 2, 4 and 6, leaving about
  // 0 before the stall.
  for (int i = 0; i < 6; ++i) (void)frame();
  std::vector<float> before_starts;
  // One second at 30 would earn 30 pictures, but the credit stops at 2. The start leaves 1, the
  // next frame makes 1.5 and leaves 0.5, the one after makes 1 and leaves 0. The normal rhythm
  // then resumes: no start, then a start.
  const std::chrono::nanoseconds steps[] = {std::chrono::seconds(1), kFrame, kFrame};
  for (const auto step : steps) {
    ASSERT_TRUE(frame(step));
    // pace() has already taken the picture's credit, so 1 is added back to see what it held before
    // the start.
    before_starts.push_back(pacing.credit + 1.0f);
  }
  ASSERT_EQ(before_starts.size(), 3u);
  EXPECT_NEAR(before_starts[0], 2.0f, 1e-4f);
  EXPECT_NEAR(before_starts[1], 1.5f, 1e-4f);
  EXPECT_NEAR(before_starts[2], 1.0f, 1e-4f);
  EXPECT_FALSE(frame());
  EXPECT_TRUE(frame());
}

TEST_F(NdiPacing, AFullQueueStartsNoneAndABackwardClockAddsNothing) {
  // A full queue refuses the start but does not spend the credit, which still fills to its cap.
  // With one place free, the next call can start at once.
  EXPECT_FALSE(frame(std::chrono::seconds(5), ndi_out::kMaxPending));
  EXPECT_FLOAT_EQ(pacing.credit, ndi_out::kMaxCredit);
  EXPECT_TRUE(frame(kFrame, ndi_out::kMaxPending - 1));

  pacing.credit = 0.25f;
  // Counted as elapsed time, ten seconds backwards would take 300 off the credit. It stays at 0.25
  // instead, below what a start needs.
  EXPECT_FALSE(frame(-std::chrono::seconds(10)));
  EXPECT_FLOAT_EQ(pacing.credit, 0.25f);
  // If the later reading were kept, no credit would be earned until the clock had caught up those
  // ten seconds.
  EXPECT_EQ(pacing.last, now) << "the earlier reading becomes the base";
}

TEST(NdiRetry, AFailedStartWaitsThreeSeconds) {
  const auto failed = ndi_out::TimePoint{} + std::chrono::hours(1);
  EXPECT_FALSE(ndi_out::retry_due(failed, failed + std::chrono::milliseconds(2900)));
  // The limit is inclusive: exactly three seconds is due.
  EXPECT_TRUE(ndi_out::retry_due(failed, failed + std::chrono::seconds(3)));
  EXPECT_FALSE(ndi_out::retry_due(failed, failed - std::chrono::seconds(10))) << "a clock that stepped back";
  // For second arguments 0 to 3, the factor 4 keeps keys with different first arguments apart. The
  // ull matters because the result, 0x134440009, does not fit in 32 bits.
  EXPECT_EQ(ndi_out::staging_key(2, 1), 4 * (0x4D110000ull + 2) + 1);
}

TEST(NdiCards, LoopbackLeftOutAndNamesShown) {
  using platform::Ipv4Address;
  // Addresses are numbers with the first part in the highest byte: 0x0A4D0105 is 10.77.1.5. The
  // table holds two loopback entries and two addresses of tn0 that are not neighbours, so the
  // result shows that order is kept and that a card is listed once per address.
  const std::vector<Ipv4Address> table{{0x7F000001, "lo"},
                                       {0x0A4D0105, "tn0"},
                                       {0x7F000002, "lo"},
                                       {0xC0A80A07, std::string("wl\xff", 3)},
                                       {0x0A4D0106, "tn0"}};
  // The plain address comes first, then the text shown, with two spaces before the name. The
  // ill-formed byte FF in a name appears as U+FFFD.
  const std::vector<ndi::NdiCard> expected{{"10.77.1.5", "10.77.1.5  (tn0)"},
                                           {"192.168.10.7", "192.168.10.7  (wl\xEF\xBF\xBD)"},
                                           {"10.77.1.6", "10.77.1.6  (tn0)"}};
  EXPECT_EQ(ndi::ndi_cards(table), expected);
  // A failed query of the system's table gives an empty list, not an error the caller must handle.
  EXPECT_TRUE(ndi::ndi_cards(util::Error("no list")).empty());
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr const char* kSaved = "Đã lưu — mở lại app để NDI dùng cài đặt mới";
// Only the start of the message; the system's reason is appended, so tests compare it as a prefix,
// while kSaved is the whole text.
constexpr const char* kFailed = "Lỗi lưu cài đặt NDI: ";

// The data folder pointed at a temporary one for load_net_settings.
class NdiSaveSettings : public testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TN_CONFIG_DIR")) old_ = old;
    setenv("TN_CONFIG_DIR", data.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_) {
      setenv("TN_CONFIG_DIR", old_->c_str(), 1);
    } else {
      // A variable that was not set before is removed again, since an empty value would not be the
      // same state for later tests.
      unsetenv("TN_CONFIG_DIR");
    }
  }

  // Destroyed with the fixture after TearDown, so the variable stops pointing at the folder before
  // the folder goes.
  test::TempDir data;
  std::optional<std::string> old_;
};

TEST_F(NdiSaveSettings, WritesBothFilesAndTheDefaultsDeleteThem) {
  // config_dir() follows TN_CONFIG_DIR, so it is called only once SetUp has redirected it.
  const fs::path folder = ndi::config_dir();
  const fs::path settings = folder / "velmorastage.json";
  const fs::path runtime = folder / "ndi-config.v1.json";

  ndi::SaveOutcome saved = ndi::save_net_settings(folder, {"", NdiTransport::Tcp});
  EXPECT_TRUE(saved.saved);
  EXPECT_EQ(saved.message.text, kSaved);
  EXPECT_EQ(read(settings), "[\"\",\"Tcp\"]");
  // Ten bytes are the array alone, with no line break at the end.
  EXPECT_EQ(fs::file_size(settings), 10u);
  EXPECT_EQ(read(runtime), ndi::ndi_config_text(std::string(), NdiTransport::Tcp));

  // Quotes and backslashes survive the round trip; the second save leaves
  // backups of the first.
  const ndi::NdiNetSettings odd{"a\"b\\c", NdiTransport::Multicast};
  ASSERT_TRUE(ndi::save_net_settings(folder, odd).saved);
  // load_net_settings takes no folder and finds the file through TN_CONFIG_DIR. The settings file
  // keeps the adapter exactly, quote included, although the runtime's file drops the quote.
  EXPECT_EQ(ndi::load_net_settings(), odd);
  EXPECT_EQ(read(runtime), ndi::ndi_config_text(odd.adapter, NdiTransport::Multicast));
  ASSERT_TRUE(fs::exists(folder / "velmorastage.json.bak"));
  ASSERT_TRUE(fs::exists(folder / "ndi-config.v1.json.bak"));

  // The defaults remove every trace, and say so again when nothing is left.
  for (int round = 0; round < 2; ++round) {
    saved = ndi::save_net_settings(folder, {});
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(saved.message.text, kSaved);
    // The backups are checked too, since the second save above left one for each file and they
    // would still hold the old settings.
    for (const char* name : {"velmorastage.json", "ndi-config.v1.json", "velmorastage.json.bak",
                             "ndi-config.v1.json.bak"}) {
      EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
    EXPECT_EQ(ndi::load_net_settings(), std::nullopt);
  }
  // Defaults need no files, so a folder that was never created counts as saved: there is nothing
  // to delete.
  EXPECT_TRUE(ndi::save_net_settings(data / "never" / "made", {}).saved);
}

TEST_F(NdiSaveSettings, AFailureWritesNothingAndSaysWhy) {
  // The folder cannot be made: "ndi" is a regular file.
  const fs::path blocked = data / "ndi";
  { std::ofstream(blocked, std::ios::binary) << "x"; }
  ndi::SaveOutcome saved = ndi::save_net_settings(blocked, {"", NdiTransport::Tcp});
  EXPECT_FALSE(saved.saved);
  EXPECT_EQ(saved.message.text.rfind(kFailed, 0), 0u) << saved.message.text;
  EXPECT_GT(saved.message.text.size(), std::string(kFailed).size()) << "the system's reason follows";
  // The blocking file must keep its content, and the count on the next line shows that "ndi" is
  // still the only entry, with no half-written or temporary file beside it.
  EXPECT_EQ(read(blocked), "x");
  EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);

  // The runtime's file comes first: when it cannot be written, the
  // settings file is not written either.
  const fs::path folder = data / "second";
  // A folder occupies the name of the runtime's file, so that write fails although the parent
  // folder itself is usable.
  fs::create_directories(folder / "ndi-config.v1.json");
  saved = ndi::save_net_settings(folder, {"10.0.0.5", NdiTransport::Auto});
  EXPECT_FALSE(saved.saved);
  EXPECT_EQ(saved.message.text.rfind(kFailed, 0), 0u) << saved.message.text;
  // If the settings were saved without the runtime's file, the next start would read them and
  // point NDI_CONFIG_DIR at a folder with no matching configuration. Keep the runtime's file first
  // in the order of writing.
  EXPECT_FALSE(fs::exists(folder / "velmorastage.json"));
}

}  // namespace
}  // namespace tarnis::video
