// The phone viewer's protocol rules without a network: the page's messages
// on a client entry, flow control, the timed rules at their edges, the
// frame header, the camera gestures, and a seeded run of hostile messages
// that must never move an entry out of its bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "project/json_dynamic.hpp"
#include "remote/messages.hpp"
#include "remote/remote.hpp"

namespace tarnis::remote {
namespace {

using namespace std::chrono_literals;

// Drives message handling, flow control, the timed rules and camera input through plain calls: a
// test builds an entry or camera in place, hands the time in as an argument and compares fields
// afterwards. Times are offsets from kT0, which lies 1000 hours past the epoch and so differs from
// a default TimePoint; nothing has to sleep. Messages go from JSON text through parse to
// handle_message, or through handle_text, which first finds the entry in a RemoteShared table. The
// seeded run at the end chains handle_text, take_frame_to_send and note_frame_sent on one entry
// and checks its bounds after each round.
const TimePoint kT0 = TimePoint{} + 1000h;

// A parse error marks the test as failed but still returns a default Value, so callers can go on.
// EXPECT is needed here because the ASSERT macros return without a value, which only a void
// function allows.
json::Value parse(std::string_view text) {
  auto value = json::parse_dynamic(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? *value : json::Value();
}

RemoteClient fresh_client() { return RemoteClient::registered(1, "10.0.0.2", "phone", kT0); }

// The bytes hold just the header and no picture data. The sequence number and the 4 by 2 size are
// written both to the fields and to the header, so change them together; the capture time goes to
// the field alone, and stamp_age writes the age.
FramePtr make_frame(std::uint64_t seq, TimePoint captured_at = kT0) {
  auto frame = std::make_shared<RemoteFrame>();
  frame->seq = seq;
  frame->captured_at = captured_at;
  frame->width = 4;
  frame->height = 2;
  const auto header = frame_header(seq, 4, 2);
  frame->bytes.assign(header.begin(), header.end());
  return frame;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "é", C3 A9, the byte C3
// counts and A9 does not, which gives 1. The text must be valid UTF-8 for the result to mean
// letters.
std::size_t code_points(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(remote_protocol_messages, ParseQuality) {
  // The match is exact: a capital or a trailing space is enough to fall back to Auto.
  const std::vector<std::pair<std::string, RemoteQuality>> cases = {
      {"low", RemoteQuality::Low}, {"hd", RemoteQuality::Hd},   {"auto", RemoteQuality::Auto},
      {"HD", RemoteQuality::Auto}, {"low ", RemoteQuality::Auto}, {"", RemoteQuality::Auto},
  };
  for (const auto& [text, quality] : cases) EXPECT_EQ(parse_quality(text), quality) << text;
  EXPECT_EQ(quality_level(RemoteQuality::Low).long_edge, 854u);
  EXPECT_EQ(quality_level(RemoteQuality::Auto).jpeg_quality, 74);
  EXPECT_EQ(quality_level(RemoteQuality::Hd).long_edge, 1920u);
}

TEST(remote_protocol_messages, JsonSize) {
  struct Case {
    const char* message;
    std::uint32_t w, h;
  };
  // Both edges must be numbers of at least 16, otherwise neither is taken and the entry stays at
  // 1280 by 720. Large values clamp to 8192, even 1e999, while -1e999 is refused. Fractions are
  // cut off, not rounded: 300.9 gives 300.
  const Case cases[] = {
      {R"({"w":15,"h":400})", 1280, 720},
      {R"({"w":400,"h":15})", 1280, 720},
      {R"({"h":400})", 1280, 720},
      {R"({"w":"400","h":400})", 1280, 720},
      {R"({"w":-1e999,"h":400})", 1280, 720},
      {R"({"w":10000,"h":20000.7})", 8192, 8192},
      {R"({"w":1e999,"h":300.9})", 8192, 300},
      {R"({"w":16,"h":16.99})", 16, 16},
  };
  for (const Case& c : cases) {
    RemoteClient client = fresh_client();
    json_size(parse(c.message), client);
    EXPECT_EQ(client.req_width, c.w) << c.message;
    EXPECT_EQ(client.req_height, c.h) << c.message;
  }
}

TEST(remote_protocol_messages, JsonPairAndMs) {
  struct Case {
    const char* message;
    float x, y;
  };
  // A bad element becomes 0 without spoiling its neighbour: ["a",2] gives (0, 2). Elements after
  // the second are ignored, and an object with the key "0" does not pass for an array.
  const Case cases[] = {
      {R"({"p":[]})", 0, 0},        {R"({"p":"x"})", 0, 0},       {R"({})", 0, 0},
      {R"({"p":["a",2]})", 0, 2},   {R"({"p":[3]})", 3, 0},        {R"({"p":[1.5,-2,9]})", 1.5f, -2},
      {R"({"p":[null,{}]})", 0, 0}, {R"({"p":{"0":1}})", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_pair(parse(c.message), "p"), std::make_pair(c.x, c.y)) << c.message;
  }
  EXPECT_EQ(json_ms(parse(R"({"ms":12.5})")), 12.5f);
  EXPECT_EQ(json_ms(parse(R"({"ms":"12"})")), 0.0f);
  // An overflowing number becomes 0 instead of infinity, which keeps page_rtt_ms finite as the
  // seeded run demands.
  EXPECT_EQ(json_ms(parse(R"({"ms":1e999})")), 0.0f);
}

TEST(remote_protocol_messages, SeqCountsOnlyPlainIntegers) {
  // 18446744073709551615 is the largest 64-bit value; one more is refused and must not wrap to 0.
  // 5.0 and 1e3 are whole numbers too, but a point or an exponent in the spelling rules them out,
  // so the check depends on how the number was written.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {R"({"seq":5})", 5},
      {R"({"seq":0})", 0},
      {R"({"seq":18446744073709551615})", 18446744073709551615ull},
      {R"({"seq":18446744073709551616})", std::nullopt},
      {R"({"seq":5.0})", std::nullopt},
      {R"({"seq":-1})", std::nullopt},
      {R"({"seq":1e3})", std::nullopt},
      {R"({"seq":"5"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [message, seq] : cases) EXPECT_EQ(json_seq(parse(message)), seq) << message;
}

TEST(remote_protocol_messages, ModeChanges) {
  struct Case {
    const char* message;
    bool allow_control;
    RemoteMode mode;
  };
  // The entry starts in Free. Control without permission leaves it there, whereas unknown text
  // such as "Free" with a capital switches to Mirror and counts as a real change.
  const Case cases[] = {
      {R"({"t":"mode","mode":"control"})", false, RemoteMode::Free},
      {R"({"t":"mode","mode":"control"})", true, RemoteMode::Control},
      {R"({"t":"hello","mode":"free"})", false, RemoteMode::Free},
      {R"({"t":"mode","mode":"Free"})", false, RemoteMode::Mirror},
      {R"({"t":"mode","mode":7})", true, RemoteMode::Free},  // not text: unchanged
  };
  for (const Case& c : cases) {
    RemoteClient client = fresh_client();
    client.mode = RemoteMode::Free;
    client.frame = make_frame(9);
    client.sent = {{8, kT0}, {9, kT0}};
    client.in_flight = 2;
    client.last_sent_seq = 9;
    client.window = 4.2f;
    client.rtt_base_ms = 30;
    handle_message(parse(c.message), client, c.allow_control, kT0);
    EXPECT_EQ(client.mode, c.mode) << c.message;
    // Since the start mode is Free, a row expects the reset exactly when its expected mode differs
    // from Free.
    const bool changed = c.mode != RemoteMode::Free;
    // The current mode repeated keeps the stored frame and the records.
    EXPECT_EQ(client.frame == nullptr, changed) << c.message;
    EXPECT_EQ(client.sent.empty(), changed) << c.message;
    EXPECT_EQ(client.in_flight, changed ? 0u : 2u) << c.message;
    // These three survive a mode change as well. The last sequence number must stay so that an old
    // frame is not sent again, and the window and baseline describe the connection, not the mode.
    EXPECT_EQ(client.last_sent_seq, 9u);
    EXPECT_EQ(client.window, 4.2f);
    EXPECT_EQ(client.rtt_base_ms, 30.0f);
  }
}

TEST(remote_protocol_messages, HelloQualitySizeRttPreset) {
  RemoteClient client = fresh_client();
  handle_message(parse(R"({"t":"hello","mode":"mirror","q":"hd","w":390,"h":844})"), client, false, kT0);
  EXPECT_EQ(client.quality, RemoteQuality::Hd);
  EXPECT_EQ(client.req_width, 390u);
  EXPECT_EQ(client.req_height, 844u);

  handle_message(parse(R"({"t":"quality","q":"low"})"), client, false, kT0);
  EXPECT_EQ(client.quality, RemoteQuality::Low);
  // A quality that is not text selects Auto and does not keep Low. This differs from the mode,
  // where a number leaves the current value alone.
  handle_message(parse(R"({"t":"quality","q":3})"), client, false, kT0);
  EXPECT_EQ(client.quality, RemoteQuality::Auto);

  handle_message(parse(R"({"t":"rtt","ms":41.5})"), client, false, kT0);
  EXPECT_EQ(client.page_rtt_ms, 41.5f);

  // Forty Vietnamese letters, most of them two or three bytes long.
  const std::string letters = "ấầẩẫậăắằẳẵặđêếềểễệôốồổỗộơớờởỡợưứừửữựýỳỷỹ";
  // Guards the test's own input: with 32 letters or fewer, the cut checked below would never
  // happen.
  ASSERT_EQ(code_points(letters), 40u);
  handle_message(json::Value::Object{{"t", "preset"}, {"name", letters}}, client, false, kT0);
  ASSERT_TRUE(client.pending_preset.has_value());
  // The limit counts code points, not bytes, so 40 letters become 32 although they take far more
  // than 32 bytes.
  EXPECT_EQ(code_points(*client.pending_preset), 32u);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // stored name is a prefix of the original.
  EXPECT_EQ(letters.rfind(*client.pending_preset, 0), 0u);
  // A name that is not text clears the waiting preset instead of leaving the old one in place.
  handle_message(parse(R"({"t":"preset","name":5})"), client, false, kT0);
  EXPECT_FALSE(client.pending_preset.has_value());

  // Unknown or malformed messages change nothing.
  const RemoteClient before = client;
  // The quality is Auto at this point, so the second row would show up as Hd if the fields were
  // read without a valid type.
  for (const char* text : {R"({"t":"bye"})", R"({"t":5,"q":"hd"})", R"(["t","quality"])", R"("quality")"}) {
    handle_message(parse(text), client, true, kT0);
    EXPECT_EQ(client.quality, before.quality) << text;
    EXPECT_EQ(client.mode, before.mode) << text;
  }
}

TEST(remote_protocol_messages, PingAnswersWithTheSameC) {
  // The value of c comes back in its source spelling: 2.50 does not turn into 2.5. Members are
  // written in key order, other fields are dropped, and a missing c is answered with null. In
  // these raw strings \n is a JSON escape of two characters, not a line break.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"t":"ping","c":{"a":[1,2.50]}})", R"({"c":{"a":[1,2.50]},"t":"pong"})"},
      {R"({"t":"ping"})", R"({"c":null,"t":"pong"})"},
      {R"({"c":"é\n","t":"ping","x":1})", R"({"c":"é\n","t":"pong"})"},
  };
  for (const auto& [message, reply] : cases) {
    RemoteClient client = fresh_client();
    EXPECT_EQ(handle_message(parse(message), client, false, kT0).reply, reply) << message;
  }
}

TEST(remote_protocol_messages, CamInputIsClamped) {
  struct Case {
    const char* message;
    CameraDeltas input;
  };
  // The expected values are orbit x and y, pan x and y, then zoom. Movement clamps to -2..2 and
  // zoom to 0.2..5. Values that are not finite numbers become neutral instead of clamping, so zoom
  // 9 gives 5 but zoom 1e999 gives 1.
  const Case cases[] = {
      {R"({"zoom":0})", {0, 0, 0, 0, 0.2f}},
      {R"({"zoom":"x"})", {0, 0, 0, 0, 1}},
      {R"({"zoom":1e999})", {0, 0, 0, 0, 1}},
      {R"({"zoom":9})", {0, 0, 0, 0, 5}},
      {R"({"orbit":[7,-7],"pan":[0.5]})", {2, -2, 0.5f, 0, 1}},
      {R"({"orbit":[1e999,0.25],"pan":[-1e999,-3]})", {0, 0.25f, 0, -2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_cam_input(parse(c.message)), c.input) << c.message;
}

TEST(remote_protocol_messages, CamByMode) {
  const json::Value cam = parse(R"({"t":"cam","orbit":[0.1,0],"zoom":0.5})");
  project::Camera start;
  start.distance = 20;

  RemoteClient mirror = fresh_client();
  EXPECT_FALSE(handle_message(cam, mirror, true, kT0).steer.has_value());

  RemoteClient free = fresh_client();
  free.mode = RemoteMode::Free;
  free.camera = start;
  handle_message(cam, free, true, kT0);
  EXPECT_EQ(free.camera, start) << "no own camera yet: ignored";
  free.has_camera = true;
  handle_message(cam, free, true, kT0);
  // Orbit input is scaled by 5, so 0.1 turns the yaw by 0.5. Zoom multiplies the distance: 20 ×
  // 0.5 = 10.
  EXPECT_FLOAT_EQ(free.camera.yaw, start.yaw + 0.5f);
  EXPECT_FLOAT_EQ(free.camera.distance, 10.0f);

  RemoteClient control = fresh_client();
  control.mode = RemoteMode::Control;
  // In Control the deltas are handed back to the caller instead of being applied to the entry's
  // own camera. Permission is checked again for each cam message, so the next call yields nothing
  // although the mode is still Control.
  EXPECT_EQ(handle_message(cam, control, true, kT0).steer, (CameraDeltas{0.1f, 0, 0, 0, 0.5f}));
  EXPECT_FALSE(handle_message(cam, control, false, kT0).steer.has_value());
  EXPECT_EQ(control.mode, RemoteMode::Control) << "keeps its mode until the page asks";
}

TEST(remote_protocol_messages, HandleTextAddsSteeringToTheDeltas) {
  RemoteShared shared;
  shared.clients.emplace(7, RemoteClient::registered(7, "", "", kT0));
  shared.clients.at(7).mode = RemoteMode::Control;
  shared.allow_control = true;
  const std::string cam = R"({"t":"cam","orbit":[0.1,0],"zoom":0.5})";
  EXPECT_FALSE(handle_text(cam, shared, 7, kT0).has_value());
  EXPECT_FALSE(handle_text(cam, shared, 7, kT0).has_value());
  // Orbits add up and zooms multiply: 0.1 + 0.1 = 0.2 and 0.5 × 0.5 = 0.25. This only works out if
  // the zoom starts at 1.
  EXPECT_EQ(shared.deltas, (CameraDeltas{0.2f, 0, 0, 0, 0.25f}));

  // Withdrawing permission blocks new steering but keeps what was already collected.
  shared.allow_control = false;
  handle_text(cam, shared, 7, kT0);
  EXPECT_EQ(shared.deltas, (CameraDeltas{0.2f, 0, 0, 0, 0.25f}));

  EXPECT_EQ(handle_text(R"({"t":"ping"})", shared, 7, kT0), R"({"c":null,"t":"pong"})");
  EXPECT_FALSE(handle_text(R"({"t":"ping"})", shared, 8, kT0).has_value()) << "not in the table";
  EXPECT_FALSE(handle_text(R"({"t":"ping")", shared, 7, kT0).has_value()) << "malformed";
}

TEST(remote_protocol_flow, AckWithoutSampleLeavesWindowAndRoundTrips) {
  struct Case {
    const char* message;
    std::vector<std::uint64_t> left;
  };
  const Case cases[] = {
      {R"({"t":"ack","seq":8})", {9}},              // not in `sent`: older records go
      {R"({"t":"ack","seq":7,"drop":0})", {9}},     // a drop, whatever its value
      {R"({"t":"ack","seq":9,"drop":false})", {}},  //
      {R"({"t":"ack","seq":5.0})", {5, 7, 9}},      // not a sequence number
      {R"({"t":"ack","seq":-1})", {5, 7, 9}},
      {R"({"t":"ack"})", {5, 7, 9}},
  };
  for (const Case& c : cases) {
    RemoteClient client = fresh_client();
    client.sent = {{5, kT0}, {7, kT0}, {9, kT0}};
    client.in_flight = 3;
    client.window = 3.3f;
    client.rtt_base_ms = 20;
    client.rtt_smooth_ms = 25;
    // The ack arrives a full second after the sends. Had it counted as a sample, 1000 ms would
    // have moved the window and both round trips, so equal values prove that none was taken.
    handle_message(parse(c.message), client, false, kT0 + 1s);
    std::vector<std::uint64_t> left;
    for (const SentFrame& f : client.sent) left.push_back(f.seq);
    EXPECT_EQ(left, c.left) << c.message;
    // Even an ack without a usable number frees one slot, 3 to 2, while its records stay.
    // in_flight and the length of sent may therefore differ.
    EXPECT_EQ(client.in_flight, 2u) << c.message;
    EXPECT_EQ(client.window, 3.3f) << c.message;
    EXPECT_EQ(client.rtt_base_ms, 20.0f) << c.message;
    EXPECT_EQ(client.rtt_smooth_ms, 25.0f) << c.message;
  }
  RemoteClient idle = fresh_client();
  idle.on_ack(1, false, kT0);
  EXPECT_EQ(idle.in_flight, 0u) << "never below zero";
}

TEST(remote_protocol_flow, WindowFollowsRoundTripsAgainstTheBaseline) {
  struct Case {
    float window, base, smooth, rtt_ms;
    float new_window, new_base, new_smooth;
  };
  // The raw trip decides the window, not the smoothed one: in the third row 290 is above 280
  // although the smoothed value is only 128.5. Smoothing keeps 85 percent of the old value: 0.85 ×
  // 100 + 0.15 × 150 = 107.5. A slower trip lifts the baseline by just 0.3, a faster one replaces
  // it at once, and a baseline of 0 means no sample yet.
  const Case cases[] = {
      {3.0f, 0, 0, 40, 3.15f, 40, 40},          // first sample
      {5.95f, 100, 100, 150, 6.0f, 100.3f, 107.5f},  // below base + 70: wider, up to 6
      {3.0f, 100, 100, 290, 2.1f, 100.3f, 128.5f},   // above base + 180: narrower
      {2.0f, 100, 100, 300, 1.5f, 100.3f, 130},      // down to 1.5
      {3.0f, 100, 100, 200, 3.0f, 100.3f, 115},      // in between: unchanged
      {3.0f, 100, 100, 60, 3.15f, 60, 94},           // a faster trip lowers the baseline
  };
  for (const Case& c : cases) {
    RemoteClient client = fresh_client();
    client.window = c.window;
    client.rtt_base_ms = c.base;
    client.rtt_smooth_ms = c.smooth;
    // The ack for 6 measures that record and also removes the older 4, which leaves only 7.
    client.sent = {{4, kT0}, {6, kT0}, {7, kT0}};
    client.in_flight = 3;
    client.on_ack(6, false, kT0 + std::chrono::microseconds(static_cast<std::int64_t>(c.rtt_ms * 1000)));
    EXPECT_NEAR(client.window, c.new_window, 1e-4) << c.rtt_ms;
    EXPECT_NEAR(client.rtt_base_ms, c.new_base, 1e-3) << c.rtt_ms;
    EXPECT_NEAR(client.rtt_smooth_ms, c.new_smooth, 1e-3) << c.rtt_ms;
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent.front().seq, 7u);
  }
}

TEST(remote_protocol_flow, InFlightLimit) {
  // The window is rounded down but gives at least 1, so a client can always have one frame under
  // way. The lower limit has to apply before the conversion to unsigned, because converting -4.0
  // is undefined.
  const std::vector<std::pair<float, std::uint32_t>> cases = {
      {1.5f, 1}, {5.99f, 5}, {6.0f, 6}, {3.0f, 3}, {0.0f, 1}, {-4.0f, 1},
  };
  for (const auto& [window, limit] : cases) {
    RemoteClient client = fresh_client();
    client.window = window;
    EXPECT_EQ(client.in_flight_limit(), limit) << window;
  }
}

TEST(remote_protocol_flow, FramesGoOutOnlyWhenTheWindowAllowsAndNeverTwice) {
  RemoteClient client = fresh_client();
  client.window = 1.5f;
  EXPECT_EQ(take_frame_to_send(client, kT0), nullptr) << "nothing stored";
  client.frame = make_frame(3);
  // The frame stays stored after it is taken, as the comparison with client.frame shows. What
  // prevents a second send is last_sent_seq.
  EXPECT_EQ(take_frame_to_send(client, kT0), client.frame);
  EXPECT_EQ(client.last_sent_seq, 3u);
  EXPECT_EQ(client.in_flight, 1u);
  // A newer frame simply replaces the stored one while the window is full, and it goes out after
  // the next ack.
  client.frame = make_frame(5);
  EXPECT_EQ(take_frame_to_send(client, kT0), nullptr) << "window full";
  client.on_ack(3, false, kT0 + 10ms);
  EXPECT_EQ(take_frame_to_send(client, kT0), client.frame);
  client.on_ack(5, false, kT0 + 10ms);
  EXPECT_EQ(take_frame_to_send(client, kT0), nullptr) << "already sent";

  // Acks without a usable seq free the window but leave the records: the
  // queue still keeps only the newest 16.
  for (std::uint64_t seq = 6; seq < 40; ++seq) {
    client.frame = make_frame(seq);
    ASSERT_NE(take_frame_to_send(client, kT0), nullptr);
    client.on_ack(std::nullopt, false, kT0);
  }
  // The loop sends 34 frames, 6 to 39. The oldest records fall off the front, so 24 to 39 remain.
  EXPECT_EQ(client.sent.size(), RemoteClient::kSentMax);
  EXPECT_EQ(client.sent.back().seq, 39u);
}

TEST(remote_protocol_timing, InfoAfterMoreThanTenSeconds) {
  // The limit is strict: exactly 10 s is not enough, one nanosecond more is. Either flag makes the
  // message due with no time passed.
  EXPECT_FALSE(info_due(false, false, kT0, kT0 + 10000ms));
  EXPECT_TRUE(info_due(false, false, kT0, kT0 + 10000ms + 1ns));
  EXPECT_TRUE(info_due(true, false, kT0, kT0));
  EXPECT_TRUE(info_due(false, true, kT0, kT0));
  EXPECT_EQ(info_message("Velmora Stage", false), R"({"control":false,"name":"Velmora Stage","t":"info"})");
  // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. Together with
  // the escaped quote this keeps the message valid JSON for such a name.
  EXPECT_EQ(info_message("S\xff\"1", true), "{\"control\":true,\"name\":\"S\xEF\xBF\xBD\\\"1\",\"t\":\"info\"}");
}

TEST(remote_protocol_timing, FrameAge) {
  EXPECT_EQ(frame_age_ms(kT0, kT0), 0u);
  EXPECT_EQ(frame_age_ms(kT0 + 5s, kT0), 0u) << "captured in the future";
  EXPECT_EQ(frame_age_ms(kT0, kT0 + 1234999us), 1234u);
  // Fifty days are 4,320,000,000 ms, more than 32 bits can hold, so the age stops at 4294967295
  // instead of wrapping to a small number. The next line reaches that limit exactly.
  EXPECT_EQ(frame_age_ms(kT0, kT0 + std::chrono::hours(24 * 50)), 4294967295u);
  EXPECT_EQ(frame_age_ms(kT0, kT0 + std::chrono::milliseconds(4294967295ll)), 4294967295u);
}

TEST(remote_protocol_timing, StatisticsAfterASend) {
  RemoteClient client = fresh_client();
  client.page_rtt_ms = 40;
  note_frame_sent(client, 30, kT0 + 500ms);
  EXPECT_EQ(client.fps, 0.0f);
  // Half of the page's 40 ms trip is added to the 30 passed in, and a fifth of the sum goes into a
  // latency that was 0: 0.2 × 50 = 10.
  EXPECT_FLOAT_EQ(client.latency_ms, 0.2f * (30 + 20));
  client.rtt_smooth_ms = 10;  // below half the page's trip: no negative network time
  note_frame_sent(client, 30, kT0 + 2s);
  // Two sends in the 2 s since kT0 make 1 frame per second. The first send came after only 500 ms,
  // too early for a rate, and the counter restarts once a rate is stored.
  EXPECT_FLOAT_EQ(client.fps, 1.0f);
  EXPECT_EQ(client.fps_count, 0u);
  EXPECT_EQ(client.fps_since, kT0 + 2s);
  // The network part would be 10 - 20 = -10 and is held at 0, so only the 30 enters: 8 + 6 = 14.
  EXPECT_FLOAT_EQ(client.latency_ms, 0.8f * 10 + 0.2f * 30);
}

TEST(remote_protocol_frame, HeaderAndAge) {
  std::vector<std::uint8_t> bytes = make_frame(0x1'0000'0105ull)->bytes;
  bytes.push_back(0xFF);
  stamp_age(bytes, 0x01020304);
  // The sequence number needs 33 bits but the header keeps the low 32, lowest byte first: 05 01 00
  // 00. The age fills bytes 16 to 19, and the payload byte after the 24 header bytes must stay
  // untouched.
  const std::vector<std::uint8_t> expected = {
      0x54, 0x4E, 1, 1, 0x05, 0x01, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0xFF,
  };
  EXPECT_EQ(bytes, expected);
  // A buffer too short for the header is left as it is, so stamping never writes past its end.
  std::vector<std::uint8_t> short_bytes(10, 7);
  stamp_age(short_bytes, 5);
  EXPECT_EQ(short_bytes, std::vector<std::uint8_t>(10, 7));
}

TEST(remote_protocol_camera, ApplyOrbitInput) {
  project::Camera camera;
  camera.roll = std::numbers::pi_v<float> / 2;
  camera.yaw = 0.3f;
  camera.pitch = 0.1f;
  // With a quarter turn of roll the two axes trade places: the 0.1 across raises the pitch by 0.5,
  // and the 0.2 along the other axis turns the yaw by 0.7.
  apply_orbit_input(camera, 0.1f, 0.2f, 0, 0, 1);
  EXPECT_NEAR(camera.yaw, 1.0f, 1e-5);
  EXPECT_NEAR(camera.pitch, 0.6f, 1e-5);

  project::Camera level;
  apply_orbit_input(level, 0, -2, 0, 0, 1);
  // The pitch stops at 1.55, just short of a quarter turn (about 1.571), where the view would
  // point straight along the vertical.
  EXPECT_FLOAT_EQ(level.pitch, 1.55f);
  apply_orbit_input(level, 0, 2, 0, 0, 1);
  apply_orbit_input(level, 0, 2, 0, 0, 1);
  EXPECT_FLOAT_EQ(level.pitch, -1.55f);

  project::Camera near;
  near.distance = 0.5f;
  // 0.5 × 0.2 would be 0.1, below the smallest distance of 0.2. At the far end 3000 × 5 = 15000 is
  // held at 5000.
  apply_orbit_input(near, 0, 0, 0, 0, 0.2f);
  EXPECT_FLOAT_EQ(near.distance, 0.2f);
  near.distance = 3000;
  apply_orbit_input(near, 0, 0, 0, 0, 5);
  EXPECT_FLOAT_EQ(near.distance, 5000.0f);
  apply_orbit_input(near, 0, 0, 0, 0, 1.00005f);
  EXPECT_FLOAT_EQ(near.distance, 5000.0f) << "within the dead band";

  // Pan: target moves by k × (2·py·up − 2·px·right), k = half the view
  // height at the target's distance.
  project::Camera pan;
  pan.distance = 10;
  pan.fov_y_deg = 90;
  // Taken before the orbit below turns the camera. It still fits the pan test because pan is reset
  // to a default camera first.
  const project::Camera::Basis basis = pan.basis();
  apply_orbit_input(pan, 0.25f, 0.5f, 0, 0, 1);  // orbit only: target stays
  EXPECT_EQ(pan.target, glm::vec3(0));
  pan = project::Camera{};
  pan.distance = 10;
  pan.fov_y_deg = 90;
  apply_orbit_input(pan, 0, 0, 0.25f, 0.5f, 1);
  // Here k is 10 × tan(45°) = 10. The input 0.25, 0.5 therefore moves the target 10 along up and 5
  // against right.
  const glm::vec3 expected = 10.0f * (1.0f * basis.up - 0.5f * basis.right);
  EXPECT_NEAR(pan.target.x, expected.x, 1e-3);
  EXPECT_NEAR(pan.target.y, expected.y, 1e-3);
  EXPECT_NEAR(pan.target.z, expected.z, 1e-3);
}

// --- seeded hostile messages ---

// Messages to mutate and truncate: every type the page sends.
const char* const kSeedMessages[] = {
    R"({"t":"hello","mode":"free","q":"hd","w":390,"h":844})",
    R"({"t":"mode","mode":"control","w":800,"h":600})",
    R"({"t":"size","w":1170,"h":2532})",
    R"({"t":"quality","q":"low"})",
    R"({"t":"ping","c":{"a":[1,2.50],"b":"x"}})",
    R"({"t":"rtt","ms":33.5})",
    R"({"t":"ack","seq":12,"drop":1})",
    R"({"t":"ack","seq":12})",
    R"({"t":"cam","orbit":[0.1,-0.2],"pan":[0.01,0.02],"zoom":1.1})",
    R"({"t":"preset","name":"overview"})",
};

// "t" must stay first: hostile_text draws from index 1 onwards so that most altered messages keep
// a valid type and get past the type check.
const char* const kFieldNames[] = {"t", "mode", "q", "w", "h", "c", "ms", "seq", "drop", "orbit", "pan", "zoom", "name"};

// Beyond depth 3 only the four scalar kinds are drawn, which ends the recursion. Adding kinds or
// list entries changes what later draws mean, and with them the whole seeded run.
json::Value random_value(std::mt19937_64& rng, int depth) {
  // Kept as text so that 1e999 or 2.50 reaches the code as spelled. Several sit on either side of
  // a limit: 15 and 16, 8192 and 8193, the largest 64-bit integer and one more, and 3.4e38 and
  // 3.5e38 around the largest float.
  static const char* const kNumbers[] = {
      "0",     "-0",   "1",         "15",        "16",   "8192", "8193",   "1e999",   "-1e999",
      "1e-400", "5.0", "-1",        "2.50",      "7",    "0.2",  "1e308",  "3.4e38",  "3.5e38",
      "18446744073709551615",       "18446744073709551616",      "99999999999999999999999999",
      "0.000001", "-7", "4294967296", "1.5",
  };
  // The long text has 45 letters, enough to reach the preset name's cut at 32.
  static const char* const kTexts[] = {"", "low", "hd", "auto", "free", "control", "mirror", "cam", "ack", "ping",
                                       "ấầẩẫậăắằẳẵặđêếềểễệôốồổỗộơớờởỡợưứừửữựýỳỷỹấầẩẫậ", "\xE2\x80\x8F"};
  switch (rng() % (depth > 3 ? 4 : 6)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    // The result is dereferenced unchecked, so an entry in kNumbers must be a number that
    // number_from_text accepts.
    case 2: return *json::Value::number_from_text(kNumbers[rng() % std::size(kNumbers)]);
    case 3: return kTexts[rng() % std::size(kTexts)];
    case 4: {
      json::Value::Array items;
      for (std::size_t i = rng() % 4; i > 0; --i) items.push_back(random_value(rng, depth + 1));
      return items;
    }
    default: {
      json::Value::Object members;
      for (std::size_t i = rng() % 3; i > 0; --i) {
        members[kFieldNames[rng() % std::size(kFieldNames)]] = random_value(rng, depth + 1);
      }
      return members;
    }
  }
}

// A quarter of the texts are raw bytes, a quarter are cut messages, and half are valid JSON with
// odd fields, which get further into the handlers.
std::string hostile_text(std::mt19937_64& rng) {
  const std::string seed = kSeedMessages[rng() % std::size(kSeedMessages)];
  switch (rng() % 4) {
    case 0: {  // random bytes
      std::string bytes(rng() % 64, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      return bytes;
    }
    case 1:  // a truncation of a valid message
      // The + 1 lets the cut produce the complete message as well as the empty text.
      return seed.substr(0, rng() % (seed.size() + 1));
    default: {  // a valid message with fields replaced or added
      json::Value message = parse(seed);
      // Unchecked as well: a seed message has to be a JSON object.
      json::Value::Object& members = *message.object_if();
      for (std::size_t i = 1 + rng() % 3; i > 0; --i) {
        std::string key = kFieldNames[1 + rng() % (std::size(kFieldNames) - 1)];
        members[key] = random_value(rng, 0);
      }
      if (rng() % 16 == 0) members["t"] = random_value(rng, 0);
      return json::write_dynamic(message);
    }
  }
}

// The environment variable sets the number of rounds. atoll returns 0 for text that is not a
// number, so that case falls back to 20000, as zero and negative counts do.
std::size_t hostile_count() {
  if (const char* text = std::getenv("TARNIS_REMOTE_FUZZ_COUNT")) {
    const long long n = std::atoll(text);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  return 20000;
}

// A failed ASSERT only leaves this helper, not the test, so the caller must check HasFatalFailure
// itself. The text is printed to show which message broke the bound.
void expect_within_bounds(const RemoteClient& client, const CameraDeltas& deltas, const std::string& text) {
  ASSERT_GE(client.window, RemoteClient::kWindowMin) << text;
  ASSERT_LE(client.window, RemoteClient::kWindowMax) << text;
  ASSERT_LE(client.sent.size(), RemoteClient::kSentMax) << text;
  // The window ends at 6.0, which allows six frames, so the count may reach 6 but not pass it.
  ASSERT_LE(client.in_flight, 6u) << text;
  ASSERT_GE(client.req_width, 16u) << text;
  ASSERT_LE(client.req_width, 8192u) << text;
  ASSERT_GE(client.req_height, 16u) << text;
  ASSERT_LE(client.req_height, 8192u) << text;
  if (client.pending_preset) {
    ASSERT_LE(code_points(*client.pending_preset), 32u) << text;
  }
  ASSERT_TRUE(std::isfinite(client.page_rtt_ms)) << text;
  ASSERT_TRUE(std::isfinite(client.rtt_base_ms) && std::isfinite(client.rtt_smooth_ms)) << text;
  ASSERT_TRUE(std::isfinite(client.camera.yaw) && std::isfinite(client.camera.pitch) &&
              std::isfinite(client.camera.distance) && std::isfinite(client.camera.target.x) &&
              std::isfinite(client.camera.target.y) && std::isfinite(client.camera.target.z))
      << text;
  ASSERT_FALSE(std::isnan(deltas.orbit_x) || std::isnan(deltas.orbit_y) || std::isnan(deltas.pan_x) ||
               std::isnan(deltas.pan_y) || std::isnan(deltas.zoom))
      << text;
}

TEST(remote_protocol_hostile, SeededMessagesKeepEveryBound) {
  // The standard fixes this generator's output for a given seed, and the draws use plain
  // remainders, since the library's distributions may differ between implementations.
  std::mt19937_64 rng(20240531);
  RemoteShared shared;
  constexpr std::uint64_t kId = 3;
  shared.clients.emplace(kId, RemoteClient::registered(kId, "", "", kT0));
  // Without an own camera, cam messages in Free would be ignored and the camera checks would have
  // nothing to test.
  shared.clients.at(kId).has_camera = true;
  TimePoint now = kT0;
  std::uint64_t seq = 0;
  const std::size_t count = hostile_count();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string text = hostile_text(rng);
    now += std::chrono::milliseconds(rng() % 400);
    shared.allow_control = rng() % 2 == 0;
    handle_text(text, shared, kId, now);
    RemoteClient& client = shared.clients.at(kId);
    // Frames keep arriving and going out, so acks find records to match.
    if (client.mode != RemoteMode::Free || rng() % 2 == 0) client.frame = make_frame(++seq, now);
    if (take_frame_to_send(client, now) != nullptr) note_frame_sent(client, 20, now);
    if (rng() % 4 == 0) {
      // Acks the newest frame or one of the two before it, which may already be gone. At seq 1 a
      // draw of 2 wraps to the largest 64-bit number, which is still a plain integer and a legal
      // ack.
      const std::uint64_t acked = seq - rng() % 3;
      handle_text(R"({"t":"ack","seq":)" + std::to_string(acked) + "}", shared, kId,
                  now + std::chrono::milliseconds(rng() % 600));
    }
    expect_within_bounds(client, shared.deltas, text);
    if (HasFatalFailure()) return;
    if (rng() % 64 == 0) shared.deltas = CameraDeltas{};  // the UI thread takes them each frame
  }
}

}  // namespace
}  // namespace tarnis::remote
