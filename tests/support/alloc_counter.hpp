#pragma once
// Replaces the program's global operator new and delete (every plain and
// nothrow form, so that allocation and release stay paired under the
// address sanitizer) with ones that count the heap allocations, for the
// tests and benchmarks that show a path allocates nothing.
//
// The replacement is a definition of the program's own: include this header
// from exactly ONE source file of a program (a second one fails to link).
// Every allocation of the program passes here, from any thread:
//
//   const std::size_t before = test::allocation_calls();
//   path_under_test();
//   EXPECT_EQ(test::allocation_calls() - before, 0u);

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace tarnis::test {

namespace alloc_detail {
inline std::atomic<std::size_t> calls{0};
inline std::atomic<std::size_t> bytes{0};
inline thread_local std::uint64_t thread_calls = 0;

inline void* counted(std::size_t size) noexcept {
  calls.fetch_add(1, std::memory_order_relaxed);
  bytes.fetch_add(size, std::memory_order_relaxed);
  ++thread_calls;
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace alloc_detail

// Allocations made so far by every thread of the program.
inline std::size_t allocation_calls() { return alloc_detail::calls.load(std::memory_order_relaxed); }
// Bytes asked for by those allocations.
inline std::size_t allocated_bytes() { return alloc_detail::bytes.load(std::memory_order_relaxed); }
// Allocations made so far by the calling thread alone.
inline std::uint64_t thread_allocation_calls() { return alloc_detail::thread_calls; }

}  // namespace tarnis::test

// GCC 12 takes the malloc inside these operators for a mismatch with their
// own free (-Wmismatched-new-delete); here they are one pair by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (void* p = tarnis::test::alloc_detail::counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = tarnis::test::alloc_detail::counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return tarnis::test::alloc_detail::counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tarnis::test::alloc_detail::counted(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop
