/*
 * Checks the JSON form and the equality of a project's edit lists: objects, duplicates and
 * materials. One sample with awkward values feeds both the round trip and the comparison test,
 * which changes copies of it. Between them, hand-written texts fix what may be left out, what
 * takes a default and the exact message for malformed input. The helpers from record_checks.hpp do
 * the reading and yield either the record or the error message.
 */
#include "project/edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "record_checks.hpp"

namespace tarnis::project {
namespace {

using checks::message;
using checks::read_ok;

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint64_t>::max();

// Ones fall on the diagonal (indices 0, 5, 10 and 15), and the other entries differ from one
// another, so a swapped or shifted element shows up. The three overwritten entries add a tiny, a
// long and a huge number.
EditTransform sample_xf() {
  EditTransform xf{};
  for (std::size_t i = 0; i < xf.size(); ++i) xf[i] = (i % 5 == 0) ? 1.0 : 0.1 * static_cast<double>(i) - 0.75;
  xf[12] = 1e-7;
  xf[13] = -39.370078740157481;
  xf[14] = 1e300;
  return xf;
}

// The optional fields appear both set and unset across the entries, and both flags take both
// values. EqualityIsOrderedAndExact relies on these positions and values, so a change here can
// turn one of its edits into no change.
Edits sample_edits() {
  Edits e;
  e.objects.push_back({{1, 2, kMaxId}, sample_xf(), true, false, EditColor{0, 128, 255}});
  e.objects.push_back({{7}, std::nullopt, false, true, std::nullopt});
  e.duplicates.push_back({{1, 2}, 0x7310000000000001ull, sample_xf()});
  e.materials.push_back({"Vật liệu \"A\"", EditColor{255, 255, 255}, false});
  e.materials.push_back({"glass", std::nullopt, true});
  return e;
}

TEST(Edits, RoundTripKeepsLargestIdAndWholeTransform) {
  const Edits e = sample_edits();
  const std::string text = checks::expect_round_trip(e);
  // This is 2^64 - 1. A double cannot hold it exactly, so an id that passed through floating point
  // would come out different.
  EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("1e+300"), std::string::npos);
  // An unset optional is written as an explicit null, not left out.
  EXPECT_NE(text.find("\"paint\": null"), std::string::npos);
  EXPECT_EQ(read_ok<Edits>(text).objects[0].xf, sample_xf());

  // The compact form the self-test runner logs.
  Edits small;
  small.objects.push_back({{3, 4}, std::nullopt, true, false, EditColor{1, 2, 3}});
  small.materials.push_back({"m", std::nullopt, true});
  EXPECT_EQ(json::write_compact(small).value(),
            R"({"objects":[{"path":[3,4],"xf":null,"hidden":true,"deleted":false,"paint":[1,2,3]}],)"
            R"("duplicates":[],"materials":[{"name":"m","color":null,"no_texture":true}]})");
  EXPECT_EQ(json::write_compact(Edits{}).value(), R"({"objects":[],"duplicates":[],"materials":[]})");
}

TEST(Edits, MissingKeysTakeNoChange) {
  EXPECT_EQ(read_ok<Edits>("{}"), Edits{});
  EXPECT_EQ(read_ok<Edits>("[]"), Edits{});
  // Object and array forms may be mixed. The second entry, [[1, 2]], is an ObjectEdit in array
  // form whose first element is the path; the fields after it take their defaults.
  const Edits only_paths = read_ok<Edits>(R"({"objects": [{"path": [5, 6]}, [[1, 2]]], "materials": [["wood"]]})");
  ASSERT_EQ(only_paths.objects.size(), 2u);
  EXPECT_EQ(only_paths.objects[0], (ObjectEdit{{5, 6}, std::nullopt, false, false, std::nullopt}));
  EXPECT_EQ(only_paths.objects[1], (ObjectEdit{{1, 2}, std::nullopt, false, false, std::nullopt}));
  EXPECT_EQ(only_paths.materials.at(0), (MaterialEdit{"wood", std::nullopt, false}));
  // For the optional fields null reads the same as an absent key. The path is still given, because
  // it is required even when empty.
  EXPECT_EQ(read_ok<ObjectEdit>(R"({"path": [], "xf": null, "paint": null})"), ObjectEdit{});
}

TEST(Edits, MalformedEditsFail) {
  const std::string xf15 = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]";
  const std::string xf17 = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,9]";
  struct Case {
    std::string text;
    std::string message;
  };
  // Too few elements are reported with the length found, but too many end in "trailing
  // characters", because the reader stops after the count it wants and then expects the closing
  // bracket. So 15 numbers and 17 numbers give different messages. 2^64 no longer fits u64 and is
  // reported as a floating point number, while -1 stays an integer with an invalid value. A null
  // list is an error, although an absent one is empty.
  const Case cases[] = {
      {R"({"objects": null})", "invalid type: null, expected a sequence"},
      {R"({"objects": [{"hidden": true}]})", "missing field `path`"},
      {R"({"objects": [[]]})", "invalid length 0, expected struct ObjectEdit with 5 elements"},
      {R"({"objects": [{"path": [1], "xf": )" + xf15 + "}]}", "invalid length 15, expected an array of length 16"},
      {R"({"objects": [{"path": [1], "xf": )" + xf17 + "}]}", "trailing characters"},
      {R"({"objects": [{"path": [1], "paint": [1, 2, 3, 4]}]})", "trailing characters"},
      {R"({"objects": [{"path": [1], "paint": [1, 2, 256]}]})", "invalid value: integer `256`, expected u8"},
      {R"({"objects": [{"path": [-1]}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"objects": [{"path": [1.5]}]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"objects": [{"path": [18446744073709551616]}]})", "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {R"({"duplicates": [{"source": [1], "id": 2}]})", "missing field `xf`"},
      {R"({"duplicates": [{"source": [1], "id": 2, "xf": null}]})", "invalid type: null, expected an array of length 16"},
      {R"({"duplicates": [[[1], 2]]})", "invalid length 2, expected struct Duplicate with 3 elements"},
      {R"({"duplicates": [{"source": [1], "id": -3, "xf": []}]})", "invalid value: integer `-3`, expected u64"},
      {R"({"materials": [{"color": [1, 2, 3]}]})", "missing field `name`"},
      {R"({"materials": [{"name": "a", "color": [1, 2]}]})", "invalid length 2, expected an array of length 3"},
      {R"({"materials": ["a"]})", "invalid type: string \"a\", expected struct MaterialEdit"},
      {R"([[], [], [], []])", "trailing characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(message<Edits>(c.text), c.message) << c.text;
}

TEST(Edits, EqualityIsOrderedAndExact) {
  const Edits base = sample_edits();
  EXPECT_EQ(base, sample_edits());

  Edits swapped = base;
  std::swap(swapped.objects[0], swapped.objects[1]);
  EXPECT_NE(swapped.objects, base.objects);
  EXPECT_NE(swapped, base);

  Edits signed_zero = base;
  // Both zeros replace the same entry. They compare equal although their bits differ, so equality
  // goes by numeric value and not by bytes.
  signed_zero.objects[0].xf->at(1) = 0.0;
  Edits negative_zero = base;
  negative_zero.objects[0].xf->at(1) = -0.0;
  EXPECT_EQ(signed_zero, negative_zero);

  Edits with_nan = base;
  // NaN is unequal to itself, so a record holding one does not even equal itself. Code that uses
  // equality to detect changes would see a change every time.
  with_nan.duplicates[0].xf[3] = std::nan("");
  EXPECT_NE(with_nan.duplicates, with_nan.duplicates);
  EXPECT_FALSE(with_nan == with_nan);

  struct Change {
    const char* what;
    void (*apply)(Edits&);
  };
  // Each entry makes one small change that must break equality. The transform moves by the
  // smallest step a double allows, from 1.0 to its next neighbour, and black paint must differ
  // from no paint. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  const Change changes[] = {
      {"path", [](Edits& e) { e.objects[0].path.pop_back(); }},
      {"xf gone", [](Edits& e) { e.objects[0].xf.reset(); }},
      {"xf number", [](Edits& e) { e.objects[0].xf->at(15) = std::nextafter(1.0, 2.0); }},
      {"hidden", [](Edits& e) { e.objects[1].hidden = true; }},
      {"deleted", [](Edits& e) { e.objects[1].deleted = false; }},
      {"paint", [](Edits& e) { e.objects[1].paint = EditColor{0, 0, 0}; }},
      {"source", [](Edits& e) { e.duplicates[0].source = {1, 3}; }},
      {"id", [](Edits& e) { e.duplicates[0].id += 1; }},
      {"name case", [](Edits& e) { e.materials[1].name = "Glass"; }},
      {"colour", [](Edits& e) { e.materials[0].color->at(2) = 254; }},
      {"no_texture", [](Edits& e) { e.materials[1].no_texture = false; }},
      {"extra entry", [](Edits& e) { e.materials.push_back(e.materials[0]); }},
  };
  for (const Change& c : changes) {
    // Start from a fresh copy, or an earlier change would hide one that equality misses.
    Edits changed = base;
    c.apply(changed);
    EXPECT_NE(changed, base) << c.what;
  }
}

}  // namespace
}  // namespace tarnis::project
