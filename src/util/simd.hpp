#pragma once
// The one place that decides whether the SSE2 paths are built.
//
// Every x86-64 compiler has SSE2; GCC and Clang say so with __SSE2__, MSVC
// only with _M_X64. A file with a vector path includes this header and
// keeps its plain loop beside it, giving the same results:
//
//   std::size_t i = 0;
//   #if TARNIS_SSE2
//     for (; i + 4 <= n; i += 4) { ... whole blocks on SSE2 ... }
//   #endif
//     for (; i < n; ++i) { ... the rest, and all of it elsewhere ... }
//
// Where the two keep different intermediate forms (the resizer's biased
// rows), the plain loop stands in an #else instead. TARNIS_SSE2 is always
// defined, 0 or 1: test it with #if, never #ifdef.

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TARNIS_SSE2 1
#else
#define TARNIS_SSE2 0
#endif
