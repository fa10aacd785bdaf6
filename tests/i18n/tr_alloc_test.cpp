// i18n::tr runs hundreds of times a frame and must not allocate. This file
// replaces the global operator new of the test program with one that
// counts (support/alloc_counter).

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"
#include "support/alloc_counter.hpp"

namespace tarnis::i18n {
namespace {

TEST(TrAllocation, NoneInAnyLanguage) {
  {
    // The counter sees allocations made inside the library.
    const std::size_t before = test::allocation_calls();
    const std::string made = format("{}", std::string_view("a text longer than any short-string buffer"));
    EXPECT_GT(test::allocation_calls(), before);
  }
  // Every key of every table, and texts no table has (misses walk a run of
  // slots to its end, and fall back to English first).
  std::vector<std::string> keys;
  for (const Table& table : load_tables()) {
    for (const auto& [key, translation] : table) keys.push_back(key);
  }
  ASSERT_FALSE(keys.empty());
  keys.emplace_back("Không có trong bảng");
  keys.emplace_back();
  for (const Language& language : LANGS) {
    set_language(language.code);
    (void)tr("Tắt đèn");  // builds the tables on the first look-up
    const std::size_t before = test::allocation_calls();
    std::size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
      for (const std::string& key : keys) sink += tr(key).size();
      sink += tr("Khán giả (FOH)").size();  // the const char* form
    }
    EXPECT_EQ(test::allocation_calls() - before, 0u) << language.code << " over " << keys.size() << " keys";
    EXPECT_GT(sink, 0u);
  }
  set_language("vi");
}

}  // namespace
}  // namespace tarnis::i18n
