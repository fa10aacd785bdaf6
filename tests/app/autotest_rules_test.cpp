// The self-test commands' pure rules against hostile script text: NaN and
// infinities, numbers beyond every range, lone signs, empty words, invalid
// UTF-8 and very long lines.
#include "app/autotest_matchers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "lights/detect.hpp"
#include "project/render_settings.hpp"
#include "skp/model.hpp"
#include "util/names.hpp"

namespace tarnis::app {
namespace {

// Sets only the name and input; the remaining fields keep the defaults of ScreenConfig.
project::ScreenConfig named_screen(std::string name, std::uint32_t input = 0) {
  project::ScreenConfig s;
  s.name = std::move(name);
  s.input = input;
  return s;
}

// Unlike arg_number, which lets an infinity through to its caller, arg_finite turns it into 0.
// "1e39" is a well-formed number but overflows a float to infinity, so it ends as 0 too. Words are
// split on bytes, so the invalid UTF-8 in front of " 7" simply counts as word 0.
TEST(AutotestRules, CameraAndStoredNumbersTreatNonFiniteAsZero) {
  const struct {
    std::string_view arg;
    std::size_t n;
    float value;
  } cases[] = {
      {"1.5 nan", 1, 0.0f},  {"inf", 0, 0.0f},   {"-inf", 0, 0.0f},         {"1e39", 0, 0.0f},
      {"-1e39", 0, 0.0f},    {"+", 0, 0.0f},     {"", 0, 0.0f},             {"2 3", 1, 3.0f},
      {"1e-50", 0, 0.0f},    {"-2.5", 0, -2.5f}, {"\xff\xfe 7", 1, 7.0f},   {"7", 3, 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(arg_finite(c.arg, c.n), c.value) << c.arg;
}

TEST(AutotestRules, BytesAndUnsignedWords) {
  // Bytes saturate and truncate like the wider counts: 300 becomes 255, 128.9 becomes 128, and NaN
  // becomes 0.
  EXPECT_EQ(byte_from(300.0f), 255);
  EXPECT_EQ(byte_from(-5.0f), 0);
  EXPECT_EQ(byte_from(128.9f), 128);
  EXPECT_EQ(byte_from(std::nanf("")), 0);
  EXPECT_EQ(byte_from(std::numeric_limits<float>::infinity()), 255);

  // The maximum is inclusive. Stricter than parse_u64, this parser refuses a leading plus.
  // Overflow is judged by value and not by length, so 25 digits of which only the last is non-zero
  // still give 7.
  const struct {
    std::string_view text;
    std::uint32_t max;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"4", 255, 4u},           {"255", 255, 255u},       {"256", 255, std::nullopt},
      {"300", 255, std::nullopt}, {"", 255, std::nullopt}, {"+4", 255, std::nullopt},
      {"-1", 255, std::nullopt}, {"4x", 255, std::nullopt}, {"4294967295", UINT32_MAX, UINT32_MAX},
      {"4294967296", UINT32_MAX, std::nullopt}, {"0000000000000000000000007", 255, 7u},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned(c.text, c.max), c.value) << c.text;
}

TEST(AutotestRules, SettingsAndNameWords) {
  // A word containing "=" is a setting, even with nothing before the sign; the other words form
  // the name, joined by single spaces. "Main", "LED" and "Left" therefore come together although
  // two settings stand between them.
  const NamedSettings s = split_settings("  Main  LED kind=gauze rect=0;0;10;10  Left  =x ");
  EXPECT_EQ(s.name, "Main LED Left");
  EXPECT_EQ(s.settings, (std::vector<std::string>{"kind=gauze", "rect=0;0;10;10", "=x"}));
  EXPECT_EQ(split_settings("").name, "");

  // 100,000 settings in one line keep their order.
  std::string line = "*";
  for (int i = 0; i < 100000; ++i) line += " k=" + std::to_string(i);
  const NamedSettings many = split_settings(line);
  EXPECT_EQ(many.name, "*");
  ASSERT_EQ(many.settings.size(), 100000u);
  EXPECT_EQ(many.settings.back(), "k=99999");
}

// A dropped part leaves no gap, so the numbers after it move forward: "1;x;2;3;4" gives four
// values with 2 in second place. Non-finite numbers are dropped like text.
TEST(AutotestRules, RectPartsSkipWhatIsNoNumber) {
  EXPECT_EQ(rect_parts("1;2;3"), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(rect_parts("1;x;2;3;4"), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(rect_parts("nan;inf;1e39;5"), (std::vector<float>{5}));
  EXPECT_TRUE(rect_parts("").empty());
  EXPECT_TRUE(rect_parts(";;;").empty());
}

// Settings are applied one by one to the same screen, so "rect=full" uses whatever input the
// screen has at that moment. Bad values differ by key: a rect with fewer than four numbers leaves
// the old one, whereas an input that doesn't parse or doesn't fit in 32 bits becomes 0, which the
// rows starting from input 3 make visible.
TEST(AutotestRules, ScreenSettingsInWrittenOrder) {
  const std::vector<CompSize> sizes = {{1920, 1080}, {640, 360}, {1280, 720}};
  struct Case {
    std::vector<std::string> settings;
    std::uint32_t input_before;
    std::array<float, 4> rect;
    std::uint32_t input;
  };
  // Four distinct non-zero values, so that an untouched rect can't be mistaken for a zeroed or a
  // full one.
  const std::array<float, 4> start{1, 2, 3, 4};
  const Case cases[] = {
      {{"input=2", "rect=full"}, 0, {0, 0, 1280, 720}, 2},  // input first: comp 2's size
      {{"rect=full", "input=2"}, 1, {0, 0, 640, 360}, 2},   // rect first: the input it had
      {{"rect=full"}, 9, {0, 0, 1920, 1080}, 9},            // past the list
      {{"rect=5;6;7"}, 0, start, 0},                        // three numbers: unchanged
      {{"rect=5;6;x;7;8"}, 0, {5, 6, 7, 8}, 0},             // five parts, four numbers
      {{"input=-1"}, 3, start, 0},
      {{"input=+"}, 3, start, 0},
      {{"input=+2"}, 3, start, 2},
      {{"input=4294967296"}, 3, start, 0},
      {{"input=0000000000000000000000001"}, 3, start, 1},  // 25 digits, in range
      {{"input=99999999999999999999999999"}, 3, start, 0},
      {{"opacity=x", "unknown=1", "=", "rect"}, 0, start, 0},
  };
  for (const Case& c : cases) {
    project::ScreenConfig screen = named_screen("s", c.input_before);
    screen.rect = start;
    screen.opacity = 0.3f;
    for (const std::string& setting : c.settings) apply_screen_setting(screen, setting, sizes);
    EXPECT_EQ(screen.rect, c.rect) << c.settings.front();
    EXPECT_EQ(screen.input, c.input) << c.settings.front();
    EXPECT_EQ(screen.opacity, 0.3f);
  }
  project::ScreenConfig screen = named_screen("s");
  // One screen is reused for all three words, so "Gauze" arrives while the kind is still Kabuki.
  // Ending at Led shows that an unrecognised word sets that kind and doesn't keep the previous
  // one.
  for (const auto& [value, kind] : {std::pair{"gauze", project::ScreenKind::Gauze},
                                    {"kabuki", project::ScreenKind::Kabuki}, {"Gauze", project::ScreenKind::Led}}) {
    apply_screen_setting(screen, std::string("kind=") + value, sizes);
    EXPECT_EQ(screen.kind, kind) << value;
  }
  // This screen never got the 0.3 of the table above. A NaN must not reach the field, which holds
  // 0.25 afterwards.
  apply_screen_setting(screen, "opacity=nan", sizes);
  EXPECT_EQ(screen.opacity, 0.25f);
  apply_screen_setting(screen, "opacity=0.6", sizes);
  EXPECT_EQ(screen.opacity, 0.6f);
}

TEST(AutotestRules, ScreenAndGroupLookUps) {
  const std::vector<project::ScreenConfig> screens = {named_screen(" Main "), named_screen("main"),
                                                      named_screen("Side \xff")};
  // " Main " and "main" both match here, and the lower index wins. Screen name and search word are
  // both trimmed, and the byte 0xff, not valid UTF-8, is compared as it stands.
  EXPECT_EQ(screen_named_ignoring_case(screens, "MAIN"), 0u);
  EXPECT_EQ(screen_named_ignoring_case(screens, "side \xff "), 2u);
  EXPECT_EQ(screen_named_ignoring_case(screens, ""), std::nullopt);
  EXPECT_EQ(next_screen_named(screens, "main", 0), 1u);  // exact, after trimming the screen's name
  EXPECT_EQ(next_screen_named(screens, "Main", 1), std::nullopt);
  // "*" matches whichever screen stands at the start index. A start equal to the list's size gives
  // nullopt, so a caller can visit all matches by starting again at the last result plus one.
  EXPECT_EQ(next_screen_named(screens, "*", 1), 1u);
  EXPECT_EQ(next_screen_named(screens, "*", 3), std::nullopt);

  std::vector<lights::detect::FixtureGroup> groups(2);
  groups[0].key = "3D_Beam 230W";
  groups[0].name = "Beam 230W";
  groups[1].key = "Wash";
  groups[1].name = "Wash";
  // A group answers to its name or its key, in exact case, so both spellings lead to group 0.
  EXPECT_EQ(fixture_group_named(groups, "Beam 230W"), 0u);
  EXPECT_EQ(fixture_group_named(groups, "3D_Beam 230W"), 0u);
  EXPECT_EQ(fixture_group_named(groups, "beam 230w"), std::nullopt);
  EXPECT_EQ(fixture_group_named(groups, "Wash"), 1u);
}

TEST(AutotestRules, EnumerationsIgnoreAsciiCaseOnly) {
  EXPECT_EQ(pyro_kind_named("FLAME"), project::PyroKind::Flame);
  EXPECT_EQ(pyro_kind_named("co2"), project::PyroKind::Co2);
  EXPECT_EQ(pyro_kind_named(""), std::nullopt);
  EXPECT_EQ(pyro_kind_named("Flame "), std::nullopt);
  EXPECT_EQ(gesture_named("armsup"), project::Gesture::ArmsUp);
  EXPECT_EQ(gesture_named("JUMP"), project::Gesture::Jump);
  // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
  // of "ave" is one. The bytes are the UTF-8 form of an accented capital U; only ASCII letters are
  // folded, and the accent isn't removed, so this doesn't match "wave" or any other gesture.
  EXPECT_EQ(gesture_named("\xc3\x9a" "ave"), std::nullopt);
  // Preset words give an index and, unlike the kinds and gestures above, must match in case.
  EXPECT_EQ(preset_from_word("foh"), 0u);
  EXPECT_EQ(preset_from_word("stage"), 7u);
  EXPECT_EQ(preset_from_word("FOH"), std::nullopt);
  EXPECT_EQ(replace_byte("My_Out_", '_', ' '), "My Out ");
}

TEST(AutotestRules, SetKeysConvertAsTheirTableSays) {
  project::RenderSettings render;
  project::CrowdSettings crowd;
  // The outcome tells the caller whether the key was known and whether it was "sit", which has a
  // result of its own. Numbers go through the saturating conversions: -3 becomes 0 and 1e20
  // becomes the largest 32-bit value.
  EXPECT_EQ(apply_set_key(render, crowd, "render_scale", 5.0f), SetOutcome::Set);
  EXPECT_EQ(render.render_scale, 5.0f);  // no clamp here
  EXPECT_EQ(apply_set_key(render, crowd, "msaa", -3.0f), SetOutcome::Set);
  EXPECT_EQ(render.msaa, 0u);
  EXPECT_EQ(apply_set_key(render, crowd, "realmax", 1e20f), SetOutcome::Set);
  EXPECT_EQ(crowd.real_max, UINT32_MAX);
  EXPECT_EQ(apply_set_key(render, crowd, "sit", 0.5f), SetOutcome::SitSet);
  EXPECT_FALSE(crowd.sit);  // 0.5 is not above 0.5
  EXPECT_EQ(apply_set_key(render, crowd, "sit", 1.0f), SetOutcome::SitSet);
  EXPECT_TRUE(crowd.sit);
  // Comparing the whole struct with a copy shows that an unknown key writes to no render field at
  // all. Keys are case-sensitive, so the capital in "Exposure" is enough to miss.
  const project::RenderSettings before = render;
  EXPECT_EQ(apply_set_key(render, crowd, "Exposure", 2.0f), SetOutcome::Unknown);
  EXPECT_EQ(render, before);
}

TEST(AutotestRules, RenderSettingsByKey) {
  project::RenderSettings r;
  // The return value says only that the key is known: "nan" is no usable scale, yet the call
  // returns true. In contrast to apply_set_key, the scale is limited here, with 5 cut to 2 and 0
  // raised to 0.1.
  EXPECT_TRUE(r.set_by_key("scale", "5"));
  EXPECT_EQ(r.render_scale, 2.0f);
  EXPECT_TRUE(r.set_by_key("scale", "nan"));
  EXPECT_EQ(r.render_scale, 0.1f);  // unparsable: 0, then clamped
  for (const char* word : {"x", "Fast", "", "balanced"}) {
    // Set afresh for each word, so that Balanced can't be left over from the word before.
    r.quality = project::RenderQuality::Ultra;
    EXPECT_TRUE(r.set_by_key("quality", word));
    EXPECT_EQ(r.quality, project::RenderQuality::Balanced) << word;
  }
  EXPECT_TRUE(r.set_by_key("quality", "ultra"));
  EXPECT_EQ(r.quality, project::RenderQuality::Ultra);
  // Switches compare text and not numbers: "1" is on, while "1.0" and "ON" are off.
  for (const auto& [value, on] : {std::pair{"yes", true}, {"1.0", false}, {"true", true}, {"ON", false}, {"1", true}}) {
    EXPECT_TRUE(r.set_by_key("ao", value));
    EXPECT_EQ(r.ao, on) << value;
  }
  EXPECT_TRUE(r.set_by_key("exposure", "inf"));
  EXPECT_EQ(r.exposure, 0.0f);
  EXPECT_TRUE(r.set_by_key("exposure", "+1.5"));
  EXPECT_EQ(r.exposure, 1.5f);
  // 1e39 is infinite as a float and becomes 0 before the conversion to a count. The 1e20 given to
  // fpscap below is still finite, so it saturates at the 32-bit maximum instead.
  EXPECT_TRUE(r.set_by_key("blades", "1e39"));
  EXPECT_EQ(r.glare_blades, 0u);
  EXPECT_TRUE(r.set_by_key("fpscap", "1e20"));
  EXPECT_EQ(r.fps_cap, UINT32_MAX);
  const project::RenderSettings before = r;
  EXPECT_FALSE(r.set_by_key("bogus", "1"));
  EXPECT_FALSE(r.set_by_key("", ""));
  EXPECT_EQ(r, before);
}

TEST(AutotestRules, FxItems) {
  project::Effects fx;
  // As with the render settings, true means that the item is known, even if its value "x" can't be
  // parsed.
  EXPECT_TRUE(apply_fx_item(fx, "bars", "x"));
  EXPECT_EQ(fx.auto_bars, 8u);
  EXPECT_TRUE(apply_fx_item(fx, "bars", "12"));
  EXPECT_EQ(fx.auto_bars, 12u);
  // Starts from a non-zero value, so that the 0 expected below proves a write. An unreadable gobo
  // resets the field, whereas an unreadable program or movement leaves it alone.
  fx.gobo = 5;
  EXPECT_TRUE(apply_fx_item(fx, "gobo", "x"));
  EXPECT_EQ(fx.gobo, 0);
  EXPECT_TRUE(apply_fx_item(fx, "program", "4"));
  EXPECT_EQ(fx.program, project::FxProgram(project::FxLook{4}));
  EXPECT_TRUE(apply_fx_item(fx, "program", "300"));
  EXPECT_EQ(fx.program, project::FxProgram(project::FxLook{4}));  // not 8-bit: unchanged
  EXPECT_TRUE(apply_fx_item(fx, "program", "manual"));
  EXPECT_EQ(fx.program, project::FxProgram(project::FxManual{}));
  fx.movement = project::Movement::Fan;
  EXPECT_TRUE(apply_fx_item(fx, "move", "Sweep"));
  EXPECT_EQ(fx.movement, project::Movement::Fan);
  EXPECT_TRUE(apply_fx_item(fx, "frost", "nan"));
  EXPECT_EQ(fx.frost, 0.0f);
  // The override has three states: "on" forces true, "auto" clears it to nullopt, and an empty
  // word forces false. False and nullopt must be kept apart, since only the latter means no
  // override.
  EXPECT_TRUE(apply_fx_item(fx, "lasers", "on"));
  EXPECT_EQ(fx.lasers_override, true);
  EXPECT_TRUE(apply_fx_item(fx, "lasers", "auto"));
  EXPECT_EQ(fx.lasers_override, std::nullopt);
  EXPECT_TRUE(apply_fx_item(fx, "lasers", ""));
  EXPECT_EQ(fx.lasers_override, false);
  const project::Effects before = fx;
  EXPECT_FALSE(apply_fx_item(fx, "bogus", "1"));
  EXPECT_EQ(fx, before);
}

TEST(AutotestRules, NdiOutputWords) {
  // The words are read by position: source, name, width, height, frame rate. As spaces part the
  // words, a name is written with underscores that turn into spaces. The integer's type is part of
  // the source: 64 bits for "cam2", 32 bits for "comp", so the explicit types in the expected
  // values matter.
  const project::NdiOutput a = ndi_output_from_words("cam2 My_Out 1920 1080 50");
  EXPECT_EQ(a.what, project::NdiOutputSource(std::uint64_t{2}));
  EXPECT_EQ(a.name, "My Out");
  EXPECT_EQ(a.width, 1920u);
  EXPECT_EQ(a.height, 1080u);
  EXPECT_EQ(a.fps, 50.0f);
  EXPECT_TRUE(a.enabled);

  const project::NdiOutput b = ndi_output_from_words("");
  EXPECT_EQ(b.what, project::NdiOutputSource(project::NdiView{}));
  EXPECT_EQ(b.name, "Velmora Stage Test");
  EXPECT_EQ(b.width, 1280u);
  EXPECT_EQ(b.height, 720u);
  EXPECT_EQ(b.fps, 30.0f);

  // A source number that can't be read becomes 0. The frame rate "nan" parses as a number but
  // still ends at the default of 30.
  const project::NdiOutput c = ndi_output_from_words("camx n x -5 nan");
  EXPECT_EQ(c.what, project::NdiOutputSource(std::uint64_t{0}));
  EXPECT_EQ(c.width, 1280u);  // unparsable: the default
  EXPECT_EQ(c.height, 0u);    // a negative count is 0
  EXPECT_EQ(c.fps, 30.0f);
  EXPECT_EQ(ndi_output_from_words("comp").what, project::NdiOutputSource(std::uint32_t{0}));
}

TEST(AutotestRules, CameraTurnsAboutTheEye) {
  project::Camera c;
  c.target = {1, 2, 3};
  c.yaw = 0.3f;
  c.pitch = 0.2f;
  c.distance = 10.0f;
  const glm::vec3 eye = c.eye();
  // A turn swings the target while the eye stays in place. Arguments are degrees, the camera's
  // fields radians. Adding 200 degrees of pitch stops at 1.553, just short of a quarter turn
  // (about 1.571), so the view never reaches the vertical.
  const project::Camera up = turn_camera(c, 0.0f, 200.0f, 0.0f);
  EXPECT_FLOAT_EQ(up.pitch, 1.553f);
  EXPECT_NEAR(glm::length(up.eye() - eye), 0.0f, 1e-4f);
  const project::Camera turned = turn_camera(c, 90.0f, 0.0f, 10.0f);
  EXPECT_NEAR(turned.yaw, 0.3f + std::numbers::pi_v<float> / 2.0f, 1e-6f);
  EXPECT_NEAR(turned.roll, 10.0f * std::numbers::pi_v<float> / 180.0f, 1e-6f);
  EXPECT_EQ(turned.distance, 10.0f);
  EXPECT_NEAR(glm::length(turned.eye() - eye), 0.0f, 1e-4f);

  // The command word is word 0, then come the eye's three coordinates, the target's three and an
  // optional field of view. With no field of view the camera gets 45 degrees; a value of 1 also
  // ends at 45, while 60 is kept.
  const project::Camera looking = eye_camera("eye 0 -20 2 0 0 2");
  EXPECT_NEAR(looking.yaw, 0.0f, 1e-6f);  // along +y
  EXPECT_NEAR(looking.pitch, 0.0f, 1e-6f);
  EXPECT_EQ(looking.fov_y_deg, 45.0f);
  EXPECT_EQ(eye_camera("eye 0 -20 2 0 0 2 1").fov_y_deg, 45.0f);
  EXPECT_EQ(eye_camera("eye 0 -20 2 0 0 2 60").fov_y_deg, 60.0f);
  EXPECT_TRUE(std::isfinite(eye_camera("eye nan inf 1e39 0 0 0 inf").distance));
}

// A model whose definition k (k = 1..depth) places definition k + 1 twice,
// the last one nothing: 2^depth paths.
skp::SkpModel doubling_model(std::uint32_t depth) {
  skp::SkpModel model;
  // Builds depth + 1 definitions, each stored at the index equal to its id, which is what the
  // instances' definition numbers refer to. Both placements share one definition, so depth 30
  // needs only 31 definitions for 2^30 paths.
  for (std::uint32_t d = 0; d <= depth; ++d) {
    auto def = std::make_shared<skp::SkpDefinition>();
    def->name = d == 0 ? "Model" : "Khối " + std::to_string(d);
    def->id = d;
    if (d < depth) {
      for (std::uint64_t copy = 0; copy < 2; ++copy) {
        skp::SkpInstance inst;
        inst.definition = d + 1;
        // The id tells level and copy: the root places 1000 and 1001, definition 1 places 2000 and
        // 2001, and so on.
        inst.id = 1000 * (d + 1) + copy;
        def->instances.push_back(inst);
      }
    }
    model.definitions.push_back(std::move(def));
  }
  model.root = 0;
  return model;
}

TEST(AutotestRules, ObjectSearchOrderAndLabels) {
  skp::SkpModel model = doubling_model(3);
  // A named instance deep in the first copy's branch and one level higher in
  // the second's: the walk compares a whole level before it goes down, last
  // placement first.
  auto two = std::const_pointer_cast<skp::SkpDefinition>(model.definitions[2]);
  // Definition 2 is reached by four paths, so this one name appears in four places and the order
  // of the walk decides which path is returned.
  two->instances[0].name = "Loa phải";
  const ObjectLabels labels(model);
  // The instance has no name of its own, so its label is a space followed by the definition's
  // name, in lower case and without accents. Search words must be normalised the same way before
  // the call.
  EXPECT_EQ(labels.of(0)[0], " khoi 1");

  const ObjectFind found = find_object(model, labels, util::normalised_name("LOA PHẢI"), 1000);
  ASSERT_TRUE(found.path.has_value());
  // Root's placements (1000, 1001), then those of the last one (2000, 2001),
  // then those of 2001, where 3000 is the named one.
  EXPECT_EQ(*found.path, (project::ObjectPath{1001, 2001, 3000}));

  // The match comes from the definition's name this time. Within the placements of 1001, 2000 is
  // compared before 2001, so the path ends in 2000.
  const ObjectFind by_definition = find_object(model, labels, util::normalised_name("khối 2"), 1000);
  EXPECT_EQ(*by_definition.path, (project::ObjectPath{1001, 2000}));
  const ObjectFind none = find_object(model, labels, "absent", 1000);
  EXPECT_FALSE(none.path.has_value());
  EXPECT_FALSE(none.stopped);
  // With no match and enough budget, each placement on each path is counted once: 2, 4 and 8 for
  // the three levels, 14 in all.
  EXPECT_EQ(none.visited, 2u + 4u + 8u);
}

TEST(AutotestRules, ObjectSearchOfInvalidUtf8NamesAndDeepModels) {
  skp::SkpModel model = doubling_model(2);
  std::const_pointer_cast<skp::SkpDefinition>(model.definitions[1])->name = "\xff\xc3 Cột";
  const ObjectLabels labels(model);
  EXPECT_TRUE(find_object(model, labels, util::normalised_name("cột"), 100).path.has_value());
  // With a budget of 0 the search stops before it can report the match found a line earlier;
  // stopped tells this apart from a finished search without a result.
  const ObjectFind no_budget = find_object(model, labels, util::normalised_name("cột"), 0);
  EXPECT_TRUE(no_budget.stopped);
  EXPECT_FALSE(no_budget.path.has_value());

  // 2^30 paths: the budget ends the walk, which then finds nothing.
  const skp::SkpModel huge = doubling_model(30);
  const ObjectLabels huge_labels(huge);
  const ObjectFind stopped = find_object(huge, huge_labels, "absent", 4'000'000);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.path.has_value());
  EXPECT_EQ(stopped.visited, 4'000'000u);
  // Reaching the deepest placement is allowed only below 31 levels: a match
  // at the bottom is found (its path holds 30 instances).
  const ObjectFind deep = find_object(huge, huge_labels, "khoi 30", 4'000'000);
  // Taking the last placement first costs two comparisons a level on the way down, so level 30 is
  // reached after about 60 placements, far inside the budget, although the full walk could never
  // finish in it.
  ASSERT_TRUE(deep.path.has_value());
  EXPECT_EQ(deep.path->size(), 30u);
}

}  // namespace
}  // namespace tarnis::app
