#include "i18n/format.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "util/log.hpp"
#include "util/result.hpp"

namespace tarnis::i18n {
namespace {

TEST(Format, Numbers) {
  // A precision without a type counts decimals.
  EXPECT_EQ(format("{:.1}", 3.14159), "3.1");
  EXPECT_EQ(format("{:.0}", 59.7), "60");
  EXPECT_EQ(format("{:+.3}", 2.0), "+2.000");
  EXPECT_EQ(format("{:04.1}", 5.25), "05.2");
  EXPECT_EQ(format("{:>6.1}|{:.<6.2}", 3.14159, 2.0), "   3.1|2.00..");
  EXPECT_EQ(format("{:.1}", 2.25f), "2.2");
  // Given a type, fmt decides.
  EXPECT_EQ(format("{:.2e}", 1234.5), "1.23e+03");
  EXPECT_EQ(format("{:.3g}", 1234.5), "1.23e+03");
  // Shortest forms, a float's as a float.
  EXPECT_EQ(format("{} {} {}", 0.1f, 0.1, 3.0), "0.1 0.1 3");
  EXPECT_EQ(format("{fourcc:#x}", arg("fourcc", std::uint32_t{0x3231564E})), "0x3231564e");
  EXPECT_EQ(format("{:04} {:>4} {:<3}|", 7, std::int8_t{-5}, std::uint8_t{200}), "0007   -5 200|");
  EXPECT_EQ(format("{} {}", INT64_MIN, UINT64_MAX), "-9223372036854775808 18446744073709551615");
  EXPECT_EQ(format("{:?} {:?}", 12, 0.5), "12 0.5");
  EXPECT_EQ(format("{} {} {}", true, 'x', std::string_view("t")), "true x t");
}

TEST(Format, ErrorsOptionalsAndPaths) {
  const util::Error error = util::Error("inner").context("outer");
  EXPECT_EQ(format("{e:#}", arg("e", error)), "outer: inner");
  EXPECT_EQ(format("{e}", arg("e", error)), "outer");
  EXPECT_EQ(format("[{:>7}]", error), "[  outer]");

  const std::optional<int> none;
  EXPECT_EQ(format("{:?} {:?} {:?}", none, std::optional<int>(3), std::optional<std::string>("a")),
            "None Some(3) Some(\"a\")");
  EXPECT_EQ(format("{:.1?} {}", std::optional<double>(3.14159), std::optional<int>(4)), "Some(3.1) 4");
  EXPECT_EQ(format("{:?}", std::optional<std::optional<int>>(std::optional<int>(1))), "Some(Some(1))");

  EXPECT_EQ(format("{}", std::filesystem::path("/a/b c/ảnh.png")), "/a/b c/ảnh.png");
}

TEST(Format, Placeholders) {
  // Positional values fill "{}" in order and "{n}" by number; named values
  // fill only their names.
  EXPECT_EQ(format("{1}-{0}-{}-{}", "a", "b"), "b-a-a-b");
  EXPECT_EQ(format("{name} {} {}", 1, arg("name", "N"), 2), "N 1 2");
  EXPECT_EQ(format("{{x}} }} {{{}}}", 1), "{x} } {1}");
  // Values are data: braces in them are never read as placeholders.
  EXPECT_EQ(format("Ảnh: {}", "a{}b{{"), "Ảnh: a{}b{{");
  EXPECT_EQ(format("Ảnh: {}", std::string("x{0}\xFF")), "Ảnh: x{0}\xFF");
}

// A logger sink that keeps what the formatter warns about.
class FormatWarnings : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_);
    sink_->set_pattern("%v");
    util::logger("tarnis::i18n")->sinks().push_back(sink_);
  }
  void TearDown() override {
    auto& sinks = util::logger("tarnis::i18n")->sinks();
    sinks.erase(std::find(sinks.begin(), sinks.end(), sink_));
  }
  std::size_t warnings() const {
    const std::string text = lines_.str();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  std::ostringstream lines_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(FormatWarnings, FaultyPlaceholdersStayAsWrittenWithOneWarningPerTemplate) {
  struct Case {
    std::string out;
    const char* expected;
  };
  // Built here, inside the test: formatting must not throw.
  const Case cases[] = {
      {format("{} và {} nữa", 1), "1 và {} nữa"},
      {format("Lỗi: {e:#} {n}", 2), "Lỗi: {e:#} {n}"},
      {format("{:.1} mét", 5), "{:.1} mét"},          // fmt takes no precision for an integer
      {format("{:q} {:{}}", "x", "y"), "{:q} {:{}}"},  // an unknown type; a nested placeholder
      {format("{:>999999999999}", 1), "{:>999999999999}"},
      {format("Giá trị {", 1), "Giá trị {"},          // a malformed template stays whole
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, c.expected);
  const std::string text = lines_.str();
  EXPECT_EQ(warnings(), std::size(cases)) << text;
  EXPECT_NE(text.find("\"{} và {} nữa\": left as written: {} (no value)"), std::string::npos) << text;
  EXPECT_NE(text.find("{:.1} (format spec does not fit the value)"), std::string::npos) << text;

  // The same templates again, as a redrawn label would: no more warnings.
  EXPECT_EQ(format("{} và {} nữa", 7), "7 và {} nữa");
  EXPECT_EQ(format("{:.1} mét", 9), "{:.1} mét");
  EXPECT_EQ(warnings(), std::size(cases));
}

}  // namespace
}  // namespace tarnis::i18n
