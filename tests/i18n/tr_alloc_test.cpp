// i18n::tr runs hundreds of times a frame and must not allocate. This file
// replaces the global operator new of the test program with one that
// counts; every other form is replaced too, so that allocation and release
// stay paired under the address sanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/tables.hpp"

// GCC 12 takes the malloc inside these operators for a mismatch with their
// own free (-Wmismatched-new-delete); here they are one pair by design.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> g_allocations{0};

void* counted(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tarnis::i18n {
namespace {

TEST(TrAllocation, NoneInAnyLanguage) {
  {
    // The counter sees allocations made inside the library.
    const std::size_t before = g_allocations.load();
    const std::string made = format("{}", std::string_view("a text longer than any short-string buffer"));
    EXPECT_GT(g_allocations.load(), before);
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
    const std::size_t before = g_allocations.load();
    std::size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
      for (const std::string& key : keys) sink += tr(key).size();
      sink += tr("Khán giả (FOH)").size();  // the const char* form
    }
    EXPECT_EQ(g_allocations.load() - before, 0u) << language.code << " over " << keys.size() << " keys";
    EXPECT_GT(sink, 0u);
  }
  set_language("vi");
}

}  // namespace
}  // namespace tarnis::i18n
