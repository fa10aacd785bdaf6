#include "i18n/key_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "support/temp_dir.hpp"

namespace tarnis::i18n::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(KeyCheck, RepositoryPasses) {
  const std::filesystem::path root = TARNIS_SOURCE_DIR;
  const std::vector<std::string> faults = check_keys(root / "data" / "i18n", root / "src");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

TEST(KeyCheck, CollectsTheLiteralsOfTranslationCalls) {
  const std::string source = R"cpp(
    auto a = tr("một");
    i18n::tr_fmt("hai {}", message);
    tarnis::i18n::tr_format("ba" " " "bốn",
                            1);
    key("e\n\x41\u00e9\101\"\\");
    key(u8"u8 text");
    int n = 1'000; char q = '"'; tr("after the separator and the quote");
    // tr("in a line comment")
    /* key("in a block comment") */
    const char* s = "tr(\"inside a string\")";
    auto r = R"x(key("inside a raw string"))x";
    other::tr("another namespace"); obj.tr("member"); ptr->key("member");
    retr("longer name"); tr(name); tr(ok ? "a" : "b"); tr("joined" + suffix);
    std::string_view tr(std::string&& text) = delete;
  )cpp";
  EXPECT_THAT(collect_texts(source, "show.cpp"),
              ElementsAre(UsedText{"một", "show.cpp:2"}, UsedText{"hai {}", "show.cpp:3"},
                          UsedText{"ba bốn", "show.cpp:4"}, UsedText{"e\nAéA\"\\", "show.cpp:6"},
                          UsedText{"u8 text", "show.cpp:7"},
                          UsedText{"after the separator and the quote", "show.cpp:8"}));
}

// A small tree that passes; each case breaks it in one way.
class KeyCheckFixture : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& text) {
    const std::filesystem::path path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::vector<std::string> run(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> files = {
        {"src/show/show.cpp",
         "void f() {\n  tr(\"Tắt đèn\");\n  tr_format(\"{a} và {b}\", x, y);\n  i18n::tr_fmt(\"Lỗi: {e}\", m);\n}\n"},
        {"data/i18n/en.json",
         "{\n \"Lỗi: {e}\": \"Error: {e}\",\n \"Tắt đèn\": \"Lights off\",\n \"{a} và {b}\": \"{a} and {b}\"\n}\n"},
        {"data/i18n/de.json", "{}\n"},
    };
    for (const auto& [name, text] : changes) files[name] = text;
    for (const auto& [name, text] : files) write(name, text);
    return check_keys(dir_ / "data" / "i18n", dir_ / "src");
  }

  test::TempDir dir_{"tarnis-keys"};
};

TEST_F(KeyCheckFixture, FailsOnEachFault) {
  EXPECT_TRUE(run({}).empty()) << joined(run({}));
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* fault;
  };
  const Case cases[] = {
      {"missing key", {{"src/show/more.hpp", "inline auto k = i18n::key(\"Thiếu\");\n"}},
       "src/show/more.hpp:1: \"Thiếu\" has no English"},
      {"dropped placeholder",
       {{"data/i18n/en.json", "{\n \"Lỗi: {e}\": \"Error\",\n \"Tắt đèn\": \"Lights off\",\n \"{a} và {b}\": \"{a} and {b}\"\n}\n"}},
       "\"Lỗi: {e}\" has placeholders [e], its translation []"},
      {"swapped placeholders",
       {{"data/i18n/en.json", "{\n \"Lỗi: {e}\": \"Error: {e}\",\n \"Tắt đèn\": \"Lights off\",\n \"{a} và {b}\": \"{b} and {a}\"\n}\n"}},
       "\"{a} và {b}\" has placeholders [a, b], its translation [b, a]"},
      {"other table's placeholder", {{"data/i18n/de.json", "{\n \"Lỗi: {e}\": \"Fehler: {x}\"\n}\n"}},
       "de.json: \"Lỗi: {e}\""},
      {"two members on a line",
       {{"data/i18n/en.json", "{\n \"Lỗi: {e}\": \"Error: {e}\", \"Tắt đèn\": \"Lights off\",\n \"{a} và {b}\": \"{a} and {b}\"\n}\n"}},
       "en.json:2: two members on one line"},
      {"indented by two blanks",
       {{"data/i18n/en.json", "{\n \"Lỗi: {e}\": \"Error: {e}\",\n  \"Tắt đèn\": \"Lights off\",\n \"{a} và {b}\": \"{a} and {b}\"\n}\n"}},
       "en.json:3: indented by more than one blank"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(run(c.changes), ElementsAre(HasSubstr(c.fault))) << c.what;
    for (const auto& [name, text] : c.changes) std::filesystem::remove(dir_ / name);
  }
}

TEST(KeyCheck, TableLayout) {
  // One member per line, braces alone, the last member without a comma; a
  // fault is named with its line.
  const TableFile good = read_table_file("{\n \"a\\n\": \"b\",\n \"c\": \"d\"\n}", "t.json");
  EXPECT_TRUE(good.faults.empty()) << joined(good.faults);
  EXPECT_EQ(good.entries, (std::vector<std::pair<std::string, std::string>>{{"a\n", "b"}, {"c", "d"}}));

  struct Case {
    const char* text;
    const char* fault;
  };
  const Case cases[] = {
      {"{ \"a\": \"b\" }\n", "t.json:1: the first line is not"},
      {"{\n \"a\": \"b\" x\n}\n", "t.json:2: text after the member"},
      {"{\n \"a\": \"b\" }\n", "t.json:2: the last line is not \"}\""},
      {"{\n \"a\": \"b\"\n \"c\": \"d\"\n}\n", "t.json:2: no \",\" after the member"},
      {"{\n \"a\": \"b\",\n \"a\": \"c\"\n}\n", "t.json:3: \"a\" is given twice"},
      {"{\n\"a\": \"b\"\n}\n", "t.json:2: not a member indented by one blank"},
  };
  for (const Case& c : cases) {
    const TableFile table = read_table_file(c.text, "t.json");
    EXPECT_THAT(table.faults, testing::Contains(HasSubstr(c.fault))) << c.text;
  }
}

}  // namespace
}  // namespace tarnis::i18n::check
