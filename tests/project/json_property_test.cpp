// Properties of the encoding over many generated inputs: float forms on
// random bit patterns, an independent reader (Python's json module) on what
// the writer makes, and mutated or truncated documents on the reader.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json_test_records.hpp"
#include "project/app_prefs.hpp"
#include "project/json.hpp"
#include "support/temp_dir.hpp"

namespace tarnis {
namespace {

// Checks one written float: it reads back to the same bits, no shorter digit
// string would, and the plain/exponent choice follows its decimal exponent.
template <class F>
void check_float_text(F value, const std::string& text) {
  SCOPED_TRACE(text);
  json::Result<F> back = json::read_value<F>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Comparing bytes tells -0.0 from 0.0, which == would not.
  ASSERT_EQ(std::memcmp(&*back, &value, sizeof(F)), 0);

  // Split into digits and decimal exponent.
  std::string digits;
  // Both forms are brought to digits without outer zeros and the exponent of the first digit.
  // 1.25e-7 gives 125 and -7; 120.0 gives 12 and 2.
  int exponent = 0;
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const std::size_t start = mantissa[0] == '-' ? 1 : 0;
  const std::size_t point = mantissa.find('.');
  if (e != std::string::npos) {
    ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-');
    // The exponent has a sign and no leading zero.
    ASSERT_NE(text[e + 2], '0');
    exponent = std::stoi(text.substr(e + 1));
    ASSERT_TRUE(point == std::string::npos || point == start + 1);
    digits = mantissa.substr(start, 1) + (point == std::string::npos ? "" : mantissa.substr(point + 1));
  } else {
    ASSERT_NE(point, std::string::npos);
    const std::string all = mantissa.substr(start, point - start) + mantissa.substr(point + 1);
    const std::size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) return;  // zero
    // The digits before the point set the exponent, and each leading zero lowers it by one. For
    // 0.05 the joined digits are 005 with two leading zeros, so the exponent is 1 - 1 - 2 = -2.
    exponent = static_cast<int>(point - start) - 1 - static_cast<int>(first);
    digits = all.substr(first);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // A plain number may end in zero only as ".0", the mark that keeps a whole number a float:
    // 10.0 passes, 10.50 does not.
    ASSERT_TRUE(mantissa.back() != '0' || mantissa.substr(mantissa.size() - 2) == ".0");
  }
  ASSERT_NE(digits[0], '0');
  // In the plain form the zeros were already stripped above, so this catches the exponent form,
  // where 1.0e+20 would give the digits 10.
  ASSERT_NE(digits.back(), '0') << "trailing zero in the digits";
  const bool single = sizeof(F) == 4;
  // For double, 1e-5 and 1e15 are still plain and 1e-6 and 1e16 are not. For float the plain range
  // runs from -6 to 12.
  const bool plain_range = exponent >= (single ? -6 : -5) && exponent <= (single ? 12 : 15);
  ASSERT_EQ(e == std::string::npos, plain_range);

  // No digit string one shorter reads back to the value: the two candidates
  // around it are the truncation and the truncation plus one unit.
  if (digits.size() > 1) {
    // Testing one length is enough: a string shorter still could be padded with zeros to this
    // length.
    std::string shorter = digits.substr(0, digits.size() - 1);
    for (int up = 0; up < 2; ++up) {
      std::string candidate = shorter;
      int exp = exponent;
      if (up) {
        // Add one to the last digit and carry through nines: 199 becomes 200.
        int i = static_cast<int>(candidate.size()) - 1;
        while (i >= 0 && candidate[static_cast<std::size_t>(i)] == '9') candidate[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
          // The digits were all nines and are now zeros, so 999 turns into 1000. Dropping the last
          // zero keeps the length, and the exponent grows by one to keep the value.
          candidate.insert(candidate.begin(), '1');
          candidate.pop_back();
          ++exp;
        } else {
          ++candidate[static_cast<std::size_t>(i)];
        }
      }
      const std::string number = std::string(value < 0 ? "-" : "") + candidate.substr(0, 1) + "." +
                                 (candidate.size() > 1 ? candidate.substr(1) : "0") + "e" + std::to_string(exp);
      F parsed{};
      const std::from_chars_result r = std::from_chars(number.data(), number.data() + number.size(), parsed);
      // Near the largest value the candidate rounded up can be out of range. It then cannot read
      // back to the value, so there is nothing to compare.
      if (r.ec == std::errc{}) {
        ASSERT_NE(parsed, value) << "shorter form " << number << " also reads back";
      }
    }
  }
}

TEST(JsonProperty, FloatsOfRandomBitsReadBackAndAreShortest) {
  // Random bits spread the values over the whole exponent range, including subnormals, where
  // uniformly drawn numbers would cluster near the upper end. The seed is fixed, so failures
  // repeat.
  std::mt19937_64 rng(20261214);
  int checked = 0;
  for (int i = 0; i < 100000; ++i) {
    const auto bits32 = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits32, sizeof f);
    if (std::isfinite(f)) {
      check_float_text(f, json::write_compact(f).value());
      ++checked;
    }
    const std::uint64_t bits64 = rng();
    double d;
    std::memcpy(&d, &bits64, sizeof d);
    if (std::isfinite(d)) check_float_text(d, json::write_compact(d).value());
    // A fatal failure inside check_float_text leaves that function alone, so the loop has to stop
    // itself or it would report thousands more.
    if (testing::Test::HasFatalFailure()) return;
  }
  // Values near one and of ordinary magnitudes take the plain form.
  std::uniform_real_distribution<float> ordinary(-1e6f, 1e6f);
  for (int i = 0; i < 20000; ++i) {
    const float f = ordinary(rng);
    check_float_text(f, json::write_compact(f).value());
    if (testing::Test::HasFatalFailure()) return;
  }
  // An exponent of all ones means infinity or NaN, about 1 pattern in 256, so some 99600 of the
  // 100000 floats should be checked.
  EXPECT_GT(checked, 90000);
}

// Runs python3 on a script with the given files as arguments; its standard
// output, or nothing when it failed.
std::optional<std::string> python(const std::filesystem::path& script_file, const std::string& script,
                                  const std::vector<std::filesystem::path>& files) {
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before python3 opens it.
  std::ofstream(script_file) << script;
  // The quotes keep a path with spaces together as one argument.
  std::string command = "python3 '" + script_file.string() + "'";
  for (const std::filesystem::path& file : files) command += " '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The script has no error handling, so a document that json.load refuses ends it with a nonzero
  // status, which arrives here.
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// The keys of the top-level object of a document we wrote, in order.
std::string top_level_keys(const std::string& doc) {
  // Scans the raw text without the project's reader, so the comparison with Python does not rest
  // on the code under test. For {"a":{"b":1},"c":"d"} the result is a,c: b sits at level 2, and d
  // has no colon after it.
  std::string keys;
  int level = 0;
  for (std::size_t p = 0; p < doc.size(); ++p) {
    const char c = doc[p];
    if (c == '{' || c == '[') ++level;
    if (c == '}' || c == ']') --level;
    if (c == '"') {
      // A backslash takes the next character with it, so an escaped quote does not end the string.
      std::size_t close = p + 1;
      while (doc[close] != '"') close += doc[close] == '\\' ? 2 : 1;
      const std::size_t after = doc.find_first_not_of(' ', close + 1);
      if (level == 1 && doc[after] == ':') keys += (keys.empty() ? "" : ",") + doc.substr(p + 1, close - p - 1);
      // Continue after the closing quote. Otherwise it would count as the start of a string, and
      // brackets within strings would disturb the level.
      p = close;
    }
  }
  return keys;
}

TEST(JsonProperty, PythonReadsWhatTheWriterMakes) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  test::TempDir dir("tarnis-json-python");
  testrec::NdiDoc ndi;
  ndi.ndi_out.outputs.push_back({true, "Stage", testrec::NdiSource(std::in_place_index<1>, 2u), 1920, 1080, 30.0f});
  project::AppPrefs prefs;
  prefs.lang = "en";
  prefs.last_project = "/shows/a.tarnis.json";
  // Backslashes and non-ASCII letters make the writer's escaping and its UTF-8 output part of the
  // check.
  prefs.recent = {"/shows/a.tarnis.json", "C:\\Show\\Sân khấu.skp"};
  testrec::Rules rules;
  rules.omit = {1, 2};
  // Each document has to be an object at the top level, because the script asks it for its keys.
  const std::vector<std::string> documents = {
      json::write_pretty(testrec::sample_kinds()).value(), json::write_compact(testrec::sample_kinds()).value(),
      json::write_pretty(testrec::Kinds{}).value(),        json::write_pretty(ndi).value(),
      json::write_compact(ndi).value(),                    json::write_pretty(prefs).value(),
      json::write_pretty(project::AppPrefs{}).value(),     json::write_pretty(rules).value(),
  };
  std::vector<std::filesystem::path> files;
  std::string expected;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    files.push_back(dir / ("doc" + std::to_string(i) + ".json"));
    std::ofstream(files.back(), std::ios::binary) << documents[i];
    // One line of keys per document, in file order, matches what the script prints for the same
    // arguments.
    expected += top_level_keys(documents[i]) + "\n";
  }
  // Our f64 forms go through Python as well, to be printed back by repr.
  std::mt19937_64 rng(7);
  // The chosen values sit on both sides of the switch between plain and exponent form, and add
  // negative zero and the smallest subnormal. Random bit patterns supply the rest.
  std::vector<double> values = {0.1, 1e-5, 1e-6, 1e15, 1e16, -0.0, 5e-324};
  while (values.size() < 5000) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
  }
  // This file must be added last: the script treats its final argument as the list of floats and
  // the ones before it as documents.
  files.push_back(dir / "floats.json");
  std::ofstream(files.back(), std::ios::binary) << json::write_pretty(values).value();

  const std::optional<std::string> out = python(dir / "check.py",
                                                "import json, sys\n"
                                                "for name in sys.argv[1:-1]:\n"
                                                "    with open(name, encoding='utf-8') as f:\n"
                                                "        print(','.join(json.load(f).keys()))\n"
                                                "with open(sys.argv[-1], encoding='utf-8') as f:\n"
                                                "    for x in json.load(f):\n"
                                                "        print(repr(x))\n",
                                                files);
  ASSERT_TRUE(out.has_value()) << "python3 could not read a document";
  // The keys Python sees are the keys we wrote, in our order.
  ASSERT_EQ(out->substr(0, expected.size()), expected);
  // Python reads our f64 forms to the very same doubles.
  std::istringstream lines(out->substr(expected.size()));
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    // Guards the access to values below, should Python print more lines than there are numbers.
    ASSERT_LT(index, values.size());
    double d = 0;
    std::from_chars(line.data(), line.data() + line.size(), d);
    // repr prints digits that read back to the same double, so a difference in bits means that
    // Python understood our text as another number.
    EXPECT_EQ(std::memcmp(&d, &values[index], sizeof d), 0) << line;
    ++index;
  }
  // Catches output that stops early, which the loop alone would accept.
  EXPECT_EQ(index, values.size());
}

// Every failure names a place inside the text.
void expect_positioned(const std::string& text, const json::Error& error) {
  // This failure concerns the bytes of the text as a whole and is exempt from the check on line
  // numbers.
  if (error.message == "stream did not contain valid UTF-8") return;
  ASSERT_GE(error.line, 1u) << error.message;
  std::size_t lines = 1;
  // Lines count from 1, so a text ending in a line break has one more, empty line where an error
  // may still be placed.
  for (const char c : text) lines += c == '\n';
  ASSERT_LE(error.line, lines) << error.text();
}

TEST(JsonProperty, MutatedAndTruncatedDocumentsFailWithAPosition) {
  const std::string document = json::write_pretty(testrec::sample_kinds()).value();
  // Every proper prefix must fail, because the document's closing brace is its very last
  // character.
  for (std::size_t n = 0; n < document.size(); ++n) {
    const std::string prefix = document.substr(0, n);
    json::Result<testrec::Kinds> r = json::read_value<testrec::Kinds>(prefix);
    ASSERT_FALSE(r.ok()) << prefix;
    expect_positioned(prefix, r.error());
  }
  const char tokens[] = "{}[],:\"\\0123456789-+.eEtruefalsnl \n\t\xff\xc3\xa9u";
  std::mt19937 rng(1214);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = document;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int j = 0; j < edits; ++j) {
      // The modulo needs a text that is not empty, which the refill at the end of each round
      // ensures.
      const std::size_t at = rng() % text.size();
      const char c = tokens[rng() % (sizeof tokens - 1)];
      switch (rng() % 4) {
        case 0: text[at] = c; break;
        case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 2: text.erase(at, 1 + rng() % 8); break;
        // Copying up to 39 bytes from elsewhere in the text can repeat keys or nest fragments,
        // which single characters rarely achieve.
        default: text.insert(at, text.substr(rng() % text.size(), rng() % 40)); break;
      }
      if (text.empty()) text = "{";
    }
    json::Result<testrec::Kinds> r = json::read_value<testrec::Kinds>(text);
    if (r.ok()) {
      ++accepted;
      // Whatever was accepted is written again and read back unchanged.
      const std::string again = json::write_pretty(*r).value();
      json::Result<testrec::Kinds> back = json::read_value<testrec::Kinds>(again);
      ASSERT_TRUE(back.ok()) << again;
      // The comparison is between the first and second writing, since the mutated input may have
      // had other spacing or number forms.
      EXPECT_EQ(json::write_pretty(*back).value(), again);
    } else {
      expect_positioned(text, r.error());
    }
    if (testing::Test::HasFatalFailure()) return;
  }
  // Without an accepted text the writing half of this test would never have run.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace tarnis
