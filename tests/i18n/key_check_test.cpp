#include "i18n/key_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnis::i18n::check {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::filesystem::path kRoot = TARNIS_SOURCE_DIR;
const std::filesystem::path kFixtures = kRoot / "tests" / "i18n" / "fixtures";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Fails while a language's table is being filled; passes once all seven are
// complete.
TEST(KeyCheck, RepositoryPasses) {
  const std::vector<std::string> faults = check_keys(kRoot / "data" / "i18n", kRoot / "src");
  EXPECT_TRUE(faults.empty()) << joined(faults);
}

// The English table standing in for every language: a complete table that
// keeps the product names and the quoted model-name words as they are.
TEST(KeyCheck, EnglishAsEveryTablePasses) {
  const test::TempDir dir("tarnis-keys");
  const std::string english = read(kRoot / "data" / "i18n" / "en.json");
  for (const std::string& name : table_names()) write(dir / name, english);
  write(dir / "keep.txt", read(kRoot / "data" / "i18n" / "keep.txt"));
  const std::vector<std::string> faults = check_keys(dir.path(), kRoot / "src");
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

// A small tree that passes: the code below, fixtures/base.json as all seven
// tables and a keep list. Each fixture "NAME.CODE.json" replaces one table
// and shows one fault.
TEST(KeyCheck, FailsOnEachFixture) {
  struct Case {
    const char* fixture;
    std::vector<const char*> faults;  // one substring per expected fault line
  };
  const Case cases[] = {
      {nullptr, {}},
      {"missing_and_stale.de.json",
       {"de.json: \"Tắt đèn\" is missing (used at src/show/show.cpp:2)", "de.json: \"Cũ\" is not used by the code"}},
      {"out_of_order.ko.json",
       {"ko.json: out of byte order at 1 member(s), the first \"Bấm 'Tắt đèn' để nghỉ\" after \"Tắt đèn\""}},
      {"empty_value.de.json", {"de.json: \"Tắt đèn\" has an empty translation"}},
      {"trailing_comma.ko.json", {"ko.json: does not read as a table of texts", "ko.json:2: text after the member"}},
      {"swapped_placeholders.fr.json", {"fr.json: \"{a} và {b}\" has placeholders [a, b], its translation [b, a]"}},
      {"dropped_leading_blank.es.json",
       {"es.json: \" · {n} đèn\" has leading white space \" \", its translation \"\""}},
      {"lost_symbol.ja.json", {"ja.json: \"🎭 Diễn viên\" has 🎭 U+1F3AD 1 times, its translation 0"}},
      {"quoted_label_untranslated.en.json",
       {"en.json: \"Bấm 'Tắt đèn' để nghỉ\" quotes the label \"Tắt đèn\", its translation lacks that label's "
        "translation \"Lights off\""}},
      // "đèn" is on the keep list, "Đèn" is not.
      {"vietnamese_left.fr.json", {"fr.json: \" · {n} đèn\" has Vietnamese letters \"Đ\""}},
      {"above_basic_plane.zh.json", {"zh.json: \"{a} và {b}\" has 𠀀 U+20000 in its translation"}},
  };
  const test::TempDir dir("tarnis-keys");
  write(dir / "src" / "show" / "show.cpp",
        "void f(int n) {\n  tr(\"Tắt đèn\");\n  tr_format(\"{a} và {b}\", x, y);\n"
        "  i18n::tr_format(\" · {n} đèn\", n);\n  tr(\"🎭 Diễn viên\");\n  tr(\"Bấm 'Tắt đèn' để nghỉ\");\n}\n");
  write(dir / "data" / "i18n" / "keep.txt", "# kept words\nđèn\n");
  for (const Case& c : cases) {
    for (const std::string& name : table_names()) write(dir / "data" / "i18n" / name, read(kFixtures / "base.json"));
    if (c.fixture) {
      const std::string fixture = c.fixture;
      const std::string table = fixture.substr(fixture.find('.') + 1);
      write(dir / "data" / "i18n" / table, read(kFixtures / fixture));
    }
    std::vector<::testing::Matcher<std::string>> expected;
    for (const char* fault : c.faults) expected.push_back(HasSubstr(fault));
    const std::vector<std::string> faults = check_keys(dir / "data" / "i18n", dir / "src");
    EXPECT_THAT(faults, ::testing::UnorderedElementsAreArray(expected))
        << (c.fixture ? c.fixture : "base.json") << "\n" << joined(faults);
  }
}

TEST(KeyCheck, QuotedLabelsWhateverTheQuoteMarks) {
  // Curly quotes in the key, guillemets or none in the translation; a quoted
  // text that is not a key is no label.
  TableFile table;
  table.entries = {
      {"Bấm ‘Tắt đèn’ rồi 'Mở'", "Appuyez sur Éteindre puis 'Mở'"},
      {"Bấm “Tắt đèn”", "Appuyez sur « Éteindre »"},
      {"Mở", "Ouvrir"},
      {"Nó 'không phải' nhãn", "Ce n'est pas un libellé"},
      {"Tắt đèn", "Éteindre"},
  };
  EXPECT_THAT(quoted_label_faults(table, "fr.json"),
              ElementsAre(HasSubstr("\"Bấm ‘Tắt đèn’ rồi 'Mở'\" quotes the label \"Mở\"")));
}

// A "##" context tells two uses of one Vietnamese text apart: the checks
// that compare a translation with its key read the key without it.
TEST(KeyCheck, ContextSuffix) {
  TableFile table;
  table.entries = {
      {" · Cao##chiều cao", " · Height"},
      {"##trống", "Nothing"},
      {"Cao", "High"},
      {"Cao##", "High"},
      {"Cao##chiều cao", "Height##h"},
      {"⟲ Xoay##ảnh", "⟲ Turn"},
  };
  EXPECT_THAT(edge_space_faults(table, "en.json"), ::testing::IsEmpty());
  EXPECT_THAT(symbol_faults(table, "en.json"), ::testing::IsEmpty());
  EXPECT_THAT(context_faults(table, "en.json"),
              ElementsAre(HasSubstr("\"##trống\" needs a text before"), HasSubstr("\"Cao##\" needs a text before"),
                          HasSubstr("\"Cao##chiều cao\" has \"##\" in its translation")));
}

TEST(KeyCheck, OnlyTheEmojiBlockIsDrawableAboveTheBasicPlane) {
  TableFile table;
  table.entries = {
      {"below", "\U0001F2FF"},
      {"inside", "\U0001F300 😀 \U0001F6FF \uFFFD"},
      {"past", "\U0001F700"},
  };
  EXPECT_THAT(undrawable_faults(table, "ja.json"),
              ElementsAre(HasSubstr("\"below\" has \U0001F2FF U+1F2FF"), HasSubstr("\"past\" has \U0001F700 U+1F700")));
}

TEST(KeyTables, FormatLeavesTheRepositoryTablesAsTheyAre) {
  for (const std::string& name : table_names()) {
    const std::string text = read(kRoot / "data" / "i18n" / name);
    EXPECT_EQ(canonical_table(text), text) << name;
  }
}

TEST(KeyTables, FormatWritesTheCanonicalLayout) {
  // Sorted by key bytes, one member per line; the escapes of the tables'
  // writer: short forms where JSON has them, \u00xx for other control
  // characters, DEL and U+2028 as they are, "/" unescaped.
  EXPECT_EQ(canonical_table(R"({"b": "x", "a": "t\tq\"b\\s\u0001\u001f\u007f\u2028\/é\r\b\f\n"})"),
            "{\n \"a\": " R"("t\tq\"b\\s\u0001\u001f)" "\x7f\u2028" R"(/é\r\b\f\n",)" "\n \"b\": \"x\"\n}\n");
  EXPECT_EQ(canonical_table("{ }"), "{}\n");
  EXPECT_EQ(canonical_table("{\"a\": \"b\",}"), std::nullopt);
}

TEST(KeyTables, MissingListsTheLackingKeysWithTheirEnglish) {
  const std::vector<UsedText> used = {{"Tắt đèn", "a.cpp:1"}, {"Bật", "a.cpp:2"}, {"Mở", "a.cpp:3"},
                                      {"Tắt đèn", "a.cpp:4"}, {"Mới \"x\"", "a.cpp:5"}};
  const TableFile english = read_table_file(
      "{\n \"Bật\": \"On\",\n \"Mở\": \"Open\",\n \"Tắt đèn\": \"Lights off\"\n}\n", "en.json");
  const TableFile german = read_table_file("{\n \"Mở\": \"Öffnen\"\n}\n", "de.json");
  // In byte order; a key English lacks too stands for itself.
  EXPECT_THAT(missing_member_lines(german, english, used),
              ElementsAre("\"Bật\": \"On\",", "\"Mới \\\"x\\\"\": \"Mới \\\"x\\\"\",", "\"Tắt đèn\": \"Lights off\","));
}

TEST(KeyTables, Layout) {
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
      {"{\n  \"a\": \"b\"\n}\n", "t.json:2: indented by more than one blank"},
      {"{\n \"a\": \"b\", \"c\": \"d\"\n}\n", "t.json:2: two members on one line"},
  };
  for (const Case& c : cases) {
    const TableFile table = read_table_file(c.text, "t.json");
    EXPECT_THAT(table.faults, testing::Contains(HasSubstr(c.fault))) << c.text;
  }
}

}  // namespace
}  // namespace tarnis::i18n::check
