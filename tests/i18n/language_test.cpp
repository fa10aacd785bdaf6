// The current language and the look-ups through the embedded tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/shown.hpp"
#include "i18n/tables.hpp"
#include "util/result.hpp"

namespace tarnis::i18n {
namespace {

// The table of `code` as embedded, read on its own.
Table embedded(std::string_view code) {
  for (const EmbeddedText& t : embedded_tables()) {
    if (t.name.substr(0, 2) == code) return parse_table(t.text);
  }
  return {};
}

// Every test starts and ends in Vietnamese, the language of a new process.
class Language : public ::testing::Test {
 protected:
  void SetUp() override { set_language("vi"); }
  void TearDown() override { set_language("vi"); }
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Language, SetByExactCode) {
  for (std::size_t i = 0; i < LANGS.size(); ++i) {
    EXPECT_EQ(set_language(LANGS[i].code), i);
    EXPECT_EQ(current_code(), LANGS[i].code);
  }
  const std::string_view others[] = {"EN", "eng", "", "e", "de ", std::string_view("en\0", 3)};
  for (std::string_view code : others) {
    set_language("de");
    EXPECT_EQ(set_language(code), 0) << code;
    EXPECT_EQ(current_code(), "vi") << code;
  }
}

TEST_F(Language, LookUpFallsBackToEnglishThenToTheText) {
  const std::string_view unknown = "Không có trong bảng";
  EXPECT_EQ(tr("Tắt đèn").data(), std::string_view("Tắt đèn").data());  // Vietnamese: the text itself

  set_language("en");
  EXPECT_EQ(tr("Tắt đèn"), "Lights off");
  EXPECT_EQ(tr(unknown).data(), unknown.data());
  EXPECT_EQ(tr("Tắt đèn ").data(), std::string_view("Tắt đèn ").data()) << "keys match on the whole text";

  // Every table holds every key, so the step to English is not reachable
  // through the embedded data: German gives its own text, and a text no
  // table holds stays itself.
  set_language("de");
  EXPECT_EQ(tr("Tắt đèn"), embedded("de").at("Tắt đèn"));
  EXPECT_NE(tr("Tắt đèn"), "Lights off");
  EXPECT_EQ(tr(unknown).data(), unknown.data());
}

TEST_F(Language, ContextSuffixIsShownOnlyThroughItsTranslation) {
  const std::string_view unknown = "Không có##ngữ cảnh";
  EXPECT_EQ(tr("Cao##chiều cao"), "Cao");
  EXPECT_EQ(tr(unknown), "Không có");
  set_language("en");
  EXPECT_EQ(tr("Cao"), "High");
  EXPECT_EQ(tr("Cao##chiều cao"), "Height");
  EXPECT_EQ(tr(unknown), "Không có");
  EXPECT_EQ(tr(unknown).data(), unknown.data());
}

TEST_F(Language, TranslatesFormattedMessages) {
  const std::string message = format("Map: {name} · {}×{} · {} vùng màn", arg("name", "stage.pdf"), 1920, 1080, 3);
  EXPECT_EQ(tr_fmt("Map: {name} · {}×{} · {} vùng màn", message), message);
  set_language("en");
  EXPECT_EQ(tr_fmt("Map: {name} · {}×{} · {} vùng màn", message), "Map: stage.pdf · 1920×1080 · 3 screen areas");
  EXPECT_EQ(tr_format("Ảnh: {}", "a{}b{{"), "Image: a{}b{{");
  EXPECT_EQ(tr_format("Lỗi lưu: {e}", arg("e", util::Error("đĩa đầy").context("lưu a.tarnis"))), "Save error: lưu a.tarnis");
  EXPECT_EQ(tr_fmt("Ảnh: {}", "Video: x"), "Video: x") << "a message that does not fit stays as it is";
}

// A message kept for later follows the language of the moment; one whose
// values are keys translates them too, a value that is no key stays.
TEST_F(Language, DeferredMessagesFollowALanguageSwitch) {
  struct Case {
    const char* what;
    Deferred message;
    std::string vi;
    std::string en;
  };
  const Case cases[] = {
      {"a value", deferred(key("Ảnh: {}"), "a.png"), "Ảnh: a.png", "Image: a.png"},
      {"a key as a value", deferred_keys(key("Đèn: {}"), key("Tắt đèn")), "Đèn: Tắt đèn", "Lights: Lights off"},
      {"a key with a context", deferred_keys(key("Đèn: {}"), key("Cao##chiều cao")), "Đèn: Cao", "Lights: Height"},
      {"a name the user typed", deferred_keys(key("Hoàn tác: {}"), "Màn trái"), "Hoàn tác: Màn trái",
       "Undo: Màn trái"},
      {"text as it is", Deferred{{}, "ffmpeg: 3"}, "ffmpeg: 3", "ffmpeg: 3"},
      {"a failure whose reason is a message",
       deferred_failure(key("Lỗi mở ảnh: {e}"),
                        deferred(key("kích thước {w}×{h} vượt quá giới hạn"), arg("w", 20000), arg("h", 10))),
       "Lỗi mở ảnh: kích thước 20000×10 vượt quá giới hạn", "Could not open the image: size 20000×10 is over the limit"},
      {"a failure whose reason is the system's", deferred_failure(key("Lỗi mở ảnh: {e}"), Deferred{{}, "Bad file"}),
       "Lỗi mở ảnh: Bad file", "Could not open the image: Bad file"},
  };
  for (const Case& c : cases) {
    set_language("en");
    EXPECT_EQ(c.message.shown(), c.en) << c.what;
    set_language("vi");
    EXPECT_EQ(c.message.shown(), c.vi) << c.what;
  }
}

// Each English template with placeholders, filled with the same values as
// its key, gives what the translation of the key's message gives.
TEST_F(Language, EveryEnglishTemplateRoundTrips) {
  set_language("en");
  const auto tables = load_tables();
  std::size_t templates = 0;
  for (const auto& [key, translation] : tables[1]) {
    const std::optional<std::vector<Piece>> pieces = parse_template(key);
    ASSERT_TRUE(pieces) << key;
    // The format spec each key is first written with; numbered keys by index.
    std::map<std::size_t, std::string_view> positional;
    std::vector<std::pair<std::string_view, std::string_view>> named;
    for (const Piece& piece : *pieces) {
      if (!piece.placeholder) continue;
      const std::size_t colon = piece.written.find(':');
      const std::string_view spec =
          colon == std::string::npos ? std::string_view() : std::string_view(piece.written).substr(colon + 1);
      if (piece.text[0] == '#') {
        positional.emplace(std::stoul(piece.text.substr(1)), spec);
      } else if (std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == piece.text; }) ==
                 named.end()) {
        named.emplace_back(piece.text, spec);
      }
    }
    if (positional.empty() && named.empty()) continue;
    ++templates;
    // A value of the kind the format spec asks for; the deques never move
    // their elements, so the erased pointers hold.
    std::deque<std::string> texts;
    std::deque<double> numbers;
    std::deque<std::int64_t> integers;
    std::deque<util::Error> errors;
    std::vector<FormatArg> args;
    auto sample = [&](std::string_view spec) {
      const double n = static_cast<double>(args.size());
      if (spec == "#") return make_arg(errors.emplace_back(util::Error("bên trong").context("bên ngoài")));
      if (spec.find('.') != std::string_view::npos) return make_arg(numbers.emplace_back(1.25 + n));
      if (!spec.empty() && std::string_view("xXbBod").find(spec.back()) != std::string_view::npos) {
        return make_arg(integers.emplace_back(41 + static_cast<std::int64_t>(n)));
      }
      return make_arg(texts.emplace_back("«" + std::to_string(args.size()) + "»"));
    };
    const std::size_t count = positional.empty() ? 0 : positional.rbegin()->first + 1;
    for (std::size_t i = 0; i < count; ++i) {
      const auto found = positional.find(i);
      args.push_back(sample(found == positional.end() ? std::string_view() : found->second));
    }
    for (const auto& [name, spec] : named) {
      FormatArg value = sample(spec);
      value.name = name;
      args.push_back(value);
    }
    const std::string message = format_erased(key, args.data(), args.size());
    EXPECT_EQ(tr_fmt(key, message), format_erased(translation, args.data(), args.size())) << key;
  }
  EXPECT_GT(templates, 0u);
}

TEST(Tables, MalformedTextIsAnEmptyTable) {
  const Table good = parse_table("{\"a\": \"b\", \"c\\n\": \"d\"}");
  EXPECT_EQ(good.size(), 2u);
  EXPECT_EQ(good.find(std::string_view("c\n"))->second, "d");
  for (std::string_view bad : {"", "{", "[]", "null", "{\"a\": 1}", "{\"a\": \"b\",}", "{\"a\" \"b\"}",
                               "{\"a\": \"\xFF\"}", "{\"a\": \"b\"} x"}) {
    EXPECT_TRUE(parse_table(bad).empty()) << bad;
  }
}

TEST(Tables, EmbeddedAsTheDataFiles) {
  const std::span<const EmbeddedText> texts = embedded_tables();
  ASSERT_EQ(texts.size(), LANGS.size() - 1);
  const std::filesystem::path dir = std::filesystem::path(TARNIS_SOURCE_DIR) / "data" / "i18n";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string name = std::string(LANGS[i + 1].code) + ".json";
    EXPECT_EQ(texts[i].name, name);
    EXPECT_EQ(texts[i].text, read_file(dir / name)) << name;
  }
  const auto tables = load_tables();
  EXPECT_TRUE(tables[0].empty());
  EXPECT_EQ(tables[1].size(), parse_table(read_file(dir / "en.json")).size());
  EXPECT_FALSE(tables[1].empty());
}

// The tables are built by whichever thread translates first. The check runs
// in a fresh process so that this really is the first look-up.
TEST(LanguageDeathTest, FirstLookUpFromManyThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_language("fr");
        const Table french = embedded("fr");
        const std::string& off = french.at("Tắt đèn");
        const std::string& none = french.at("Không có");
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::atomic<int> wrong{0};
        {
          std::vector<std::jthread> threads;
          for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
              start.arrive_and_wait();
              for (int i = 0; i < 200; ++i) {
                if (tr("Tắt đèn") != off || tr("Không có") != none) ++wrong;
              }
            });
          }
        }
        std::exit(wrong == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarnis::i18n
