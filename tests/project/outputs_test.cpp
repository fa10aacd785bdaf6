/*
 * Checks the JSON form of the NDI outputs, their transport setting and the remote settings. Values
 * are built in memory, written and read back, or given as handwritten text and read for a known
 * value or error. The record check helpers do most of the reading, and the tests share no data.
 * Integer width matters here: it decides which output source is meant and which limit an error
 * names.
 */
#include "project/outputs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::message;
using checks::read_ok;

TEST(NdiOutputs, EverySourceRoundTrips) {
  NdiOutputs out;
  // The integer type picks the source: std::uint32_t is Comp and std::uint64_t is Camera, so the
  // explicit types in these entries must stay. A size or rate of 0, as in the third entry, must
  // also be kept.
  out.outputs.push_back({true, "Velmora Stage (Comp)", NdiOutputSource{std::uint32_t{0}}, 3840, 2160, 30.0f});
  out.outputs.push_back({false, "View", NdiOutputSource{NdiView{}}, 1920, 1080, 59.94f});
  out.outputs.push_back({true, "Cam", NdiOutputSource{std::numeric_limits<std::uint64_t>::max()}, 0, 0, 0.0f});
  out.outputs.push_back({true, "Extra", NdiOutputSource{std::uint32_t{4294967295u}}, 1, 1, 240.0f});
  checks::expect_round_trip(out);

  // One stream, as it stands in the document.
  NdiOutputs one;
  one.outputs.push_back({true, "Stage", NdiOutputSource{std::uint64_t{2}}, 1920, 1080, 30.0f});
  EXPECT_EQ(json::write_pretty(one).value(),
            "{\n"
            "  \"outputs\": [\n"
            "    {\n"
            "      \"enabled\": true,\n"
            "      \"name\": \"Stage\",\n"
            "      \"what\": {\n"
            "        \"Camera\": 2\n"
            "      },\n"
            "      \"width\": 1920,\n"
            "      \"height\": 1080,\n"
            "      \"fps\": 30.0\n"
            "    }\n"
            "  ]\n"
            "}");
  // An absent list reads as empty in both the object and the array form.
  EXPECT_EQ(read_ok<NdiOutputs>("{}"), NdiOutputs{});
  EXPECT_EQ(read_ok<NdiOutputs>("[]"), NdiOutputs{});
  EXPECT_EQ(read_ok<NdiOutputSource>(R"({"View": null})"), NdiOutputSource{NdiView{}});
  EXPECT_EQ(read_ok<NdiOutputSource>(R"({"Comp": 1})"), NdiOutputSource{std::uint32_t{1}});
}

TEST(NdiOutputs, MalformedStreamsFail) {
  // Ends just after the key what, so a row that uses it supplies the value and then closes the
  // entry, the list and the document with }]}. Having what at the end is allowed because keys are
  // matched by name.
  const std::string head = R"({"outputs": [{"enabled": true, "name": "a", "width": 1, "height": 1, "fps": 30, "what": )";
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"outputs": [{"enabled": true, "name": "a", "what": "View", "width": 1, "height": 1}]})",
       "missing field `fps`"},
      {R"({"outputs": [[true, "a", "View", 1, 1]]})", "invalid length 5, expected struct NdiOutput with 6 elements"},
      {head + R"("Camera"}]})", "invalid type: unit variant, expected newtype variant"},
      {head + R"({"Camera": -1}}]})", "invalid value: integer `-1`, expected usize"},
      {head + R"({"Comp": 4294967296}}]})", "invalid value: integer `4294967296`, expected u32"},
      {head + R"("Window"}]})", "unknown variant `Window`, expected one of `View`, `Camera`, `Comp`"},
      {head + R"({"View": null, "Comp": 1}}]})", "expected value"},
      {R"({"outputs": null})", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<NdiOutputs>(c.text), c.message) << c.text;
}

TEST(NdiTransport, ReadsNamesAndUnitObjects) {
  EXPECT_EQ(NdiTransport{}, NdiTransport::Auto);
  EXPECT_EQ(read_ok<NdiTransport>(R"("Multicast")"), NdiTransport::Multicast);
  EXPECT_EQ(read_ok<NdiTransport>(R"({"Tcp": null})"), NdiTransport::Tcp);
  EXPECT_EQ(message<NdiTransport>(R"("Udp")"), "unknown variant `Udp`, expected one of `Auto`, `Tcp`, `Multicast`");
  // The NDI settings file: a pair of a string and the transport, compact.
  const std::pair<std::string, NdiTransport> settings{"10.0.0.5", NdiTransport::Tcp};
  EXPECT_EQ(json::write_compact(settings).value(), R"(["10.0.0.5","Tcp"])");
}

TEST(RemoteSettings, DefaultsAndErrors) {
  const RemoteSettings fresh;
  EXPECT_FALSE(fresh.enabled);
  EXPECT_EQ(fresh.port, 8731);
  EXPECT_FALSE(fresh.allow_control);
  EXPECT_EQ(fresh.max_free_views, 3u);
  EXPECT_TRUE(fresh.token.empty());
  // expect_round_trip returns the written text, and an empty token is still written as a key.
  EXPECT_NE(checks::expect_round_trip(fresh).find("\"token\": \"\""), std::string::npos);

  const RemoteSettings no_token =
      read_ok<RemoteSettings>(R"({"enabled": true, "port": 9000, "allow_control": true, "max_free_views": 0})");
  EXPECT_EQ(no_token, (RemoteSettings{true, 9000, true, 0, ""}));
  // 65535 is the highest port a u16 holds; the slash and the accented letter must survive writing
  // and reading.
  checks::expect_round_trip(RemoteSettings{true, 65535, true, 12, "k3y/é"});

  EXPECT_EQ(message<RemoteSettings>(R"({"enabled": true, "allow_control": true, "max_free_views": 0})"),
            "missing field `port`");
  EXPECT_EQ(message<RemoteSettings>(R"({"enabled": true, "port": 70000, "allow_control": true, "max_free_views": 0})"),
            "invalid value: integer `70000`, expected u16");
  EXPECT_EQ(message<RemoteSettings>("[true, 8731]"), "invalid length 2, expected struct RemoteSettings with 5 elements");
  // token is the last of five fields and has a default, so four values suffice. With two, as
  // above, allow_control at index 2 is the gap and the length reported is 2.
  EXPECT_EQ(read_ok<RemoteSettings>("[true, 8731, false, 3]"), (RemoteSettings{true, 8731, false, 3, ""}));
}

}  // namespace
}  // namespace tarnis::project
